#pragma once
#include <cstdint>

#include "HalvetCore/Property.h"

namespace Brivel::Halvet {

/// Turns a setting's value into text and back (the .conf form).
class IPropertySerializer {
public:
    virtual ~IPropertySerializer() = default;
    virtual Brivel::String toText(const Property& value) const = 0;
    /// Raises Exception when the text is not a value of the setting.
    virtual Property fromText(const Brivel::String& text) const = 0;
    /// The allowed texts, empty when any value of the type is allowed.
    virtual Stack<Brivel::String> allowedValues() const { return {}; }
};

inline constexpr std::uint32_t PROPERTY_FLAG_NOTIFY_CORE = 0x10;

/// The description of one setting.
struct PropertyDescriptor {
    PropertyType type = PropertyType::Int;
    int id = 0;
    Brivel::String name;
    Property defaultValue;
    Property minimum;
    Property maximum;
    std::uint32_t flags = 0;
    SharedPtr<IPropertySerializer> serializer;
    Brivel::String description;

    /// The descriptor of an id; raises Exception for an unknown id.
    static const PropertyDescriptor& get(int id);
    /// The descriptor of a name, or null.
    static const PropertyDescriptor* find(const Brivel::String& name);
    /// Calls fn for every descriptor, by ascending id.
    static void enumerate(const Function<void(const PropertyDescriptor&)>& fn);
    /// Adds descriptors of the host application (replacing those with the same id).
    static void registerAdditional(const Stack<PropertyDescriptor>& descriptors);
    static void clearAdditional();
};

} // namespace Brivel::Halvet
