#pragma once
#include <cstdint>
#include <variant>

#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "Brivel/String.h"

namespace Brivel::Halvet {

enum class PropertyType : int {
    Int = 107,
    Float = 207,
    Bool = 307,
    Vec3 = 407,
    String = 507,
    Vec3Array = 607,
    FloatArray = 707,
    Vec2Array = 807,
    IntArray = 907,
    BoolArray = 1007,
    StringArray = 1107,
};

/// The keyword of a type ("Int", "Float", ...), empty for a value outside the table.
Brivel::String propertyTypeKeyword(PropertyType type);
/// The keyword of a type, or its number as text for a value outside the table.
Brivel::String propertyTypeName(PropertyType type);
/// The type of a keyword; raises Exception for a keyword outside the table.
PropertyType propertyTypeFromKeyword(const Brivel::String& keyword);

/// A setting's value and its type.
class Property {
public:
    using Value = std::variant<int, float, bool, Brivel::String, Pos, Stack<int>, Stack<float>, Stack<bool>, Stack<Pos>,
                               Stack<Vec2>, Stack<Brivel::String>>;

    Property() : mValue(0), mType(PropertyType::Int) {}
    Property(int v) : mValue(v), mType(PropertyType::Int) {}
    Property(float v) : mValue(v), mType(PropertyType::Float) {}
    Property(bool v) : mValue(v), mType(PropertyType::Bool) {}
    Property(const char* v) : mValue(Brivel::String(v)), mType(PropertyType::String) {}
    Property(Brivel::String v) : mValue(std::move(v)), mType(PropertyType::String) {}
    Property(Pos v) : mValue(v), mType(PropertyType::Vec3) {}
    Property(Stack<int> v) : mValue(std::move(v)), mType(PropertyType::IntArray) {}
    Property(Stack<float> v) : mValue(std::move(v)), mType(PropertyType::FloatArray) {}
    Property(Stack<bool> v) : mValue(std::move(v)), mType(PropertyType::BoolArray) {}
    Property(Stack<Pos> v) : mValue(std::move(v)), mType(PropertyType::Vec3Array) {}
    Property(Stack<Vec2> v) : mValue(std::move(v)), mType(PropertyType::Vec2Array) {}
    Property(Stack<Brivel::String> v) : mValue(std::move(v)), mType(PropertyType::StringArray) {}

    PropertyType type() const { return mType; }
    /// The type's keyword padded with blanks to the width of the longest keyword.
    Brivel::String getAlignedTypeStr() const;
    const Value& value() const { return mValue; }

    /// Raises the type-mismatch Exception naming the setting when the type differs.
    void throwIfTypeNot(PropertyType required, const Brivel::String& name = Brivel::String()) const;

    int getInt() const { return std::get<int>(mValue); }
    float getFloat() const { return std::get<float>(mValue); }
    bool getBool() const { return std::get<bool>(mValue); }
    const Brivel::String& getString() const { return std::get<Brivel::String>(mValue); }
    const Pos& getVec3() const { return std::get<Pos>(mValue); }
    template <class T> const T& get() const { return std::get<T>(mValue); }

    bool operator==(const Property& o) const { return mType == o.mType && mValue == o.mValue; }

private:
    Value mValue;
    PropertyType mType;
};

/// A value in its .conf text form: Int "640", Float "0.5" (shortest form that reads back), Bool "true"/"false",
/// String in double quotes with \\, \", \n, \r and \t escaped, Vec3 "x y z", arrays "[a, b, c]" of those forms.
Brivel::String getConfSerialization(const Property& value);
/// Reads a value of a type from its .conf text form (a String may also be given without quotes).
/// Raises Exception when the text does not read as a value of the type.
Property parseConfValue(PropertyType type, const Brivel::String& text);

} // namespace Brivel::Halvet
