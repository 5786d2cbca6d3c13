#pragma once
#include <cstdint>

#include "HalvetCore/Property.h"

namespace Brivel::Halvet {

/// The core instance hears of every change of a setting with this flag.
inline constexpr std::uint32_t PROPERTY_FLAG_NOTIFY_CORE = 0x10;
/// A setting the host application adds to the core's own.
inline constexpr std::uint32_t PROPERTY_FLAG_HOST = 0x8;

/// The description of one setting.
struct PropertyDescriptor {
    /// Text form of a setting whose values are keywords (replaces the type's own .conf form).
    class ISerializer {
    public:
        virtual ~ISerializer() = default;
        virtual Brivel::String toString(const Property& value) const = 0;
        /// Raises Exception when the text is not one of the allowed values.
        virtual Property fromString(const Brivel::String& text) const = 0;
        /// Every text fromString accepts; empty when the serializer cannot list them.
        virtual Optional<Stack<Brivel::String>> getAllowedValues() const = 0;
    };

    PropertyDescriptor() = default;
    PropertyDescriptor(PropertyType type, int id, const char* name, Property defaultValue, Property minimum,
                       Property maximum, SharedPtr<ISerializer> serializer = nullptr,
                       std::uint32_t flags = PROPERTY_FLAG_HOST);

    PropertyType type = PropertyType::Int;
    int id = 0;
    Brivel::String name;
    Property defaultValue;
    Property minimum;
    Property maximum;
    std::uint32_t flags = 0;
    SharedPtr<ISerializer> serializer;
    Brivel::String description;

    /// The descriptor of an id; raises Exception for an id no setting has.
    static const PropertyDescriptor& get(int id);
    /// The descriptor of a name (exact match), or null.
    static const PropertyDescriptor* find(const Brivel::String& name);
    /// Calls fn for every descriptor, by ascending id.
    static void enumerate(const Function<void(const PropertyDescriptor&)>& fn);
    /// Adds descriptors of the host application (replacing those with the same id).
    /// Called at start-up, before any descriptor is read.
    static void registerAdditional(const Stack<PropertyDescriptor>& descriptors);
    static void clearAdditional();
};

/// A serializer for an Int setting whose values are keywords: each keyword stands for one number.
class KeywordSerializer final : public PropertyDescriptor::ISerializer {
public:
    struct Row {
        int value;
        const char* keyword;
    };
    explicit KeywordSerializer(Stack<Row> rows) : mRows(std::move(rows)) {}
    Brivel::String toString(const Property& value) const override;
    /// Keywords match regardless of letter case.
    Property fromString(const Brivel::String& text) const override;
    Optional<Stack<Brivel::String>> getAllowedValues() const override;

private:
    Stack<Row> mRows;
};

} // namespace Brivel::Halvet
