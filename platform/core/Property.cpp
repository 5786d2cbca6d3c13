/*
 * Translates property types to text keywords and back through one table, so the two directions
 * cannot disagree and a new type needs a single row. A miss is handled differently each way: an
 * unlisted type gives an empty string, an unlisted keyword throws.
 */
#include "HalvetCore/Property.h"

#include "Brivel/Exception.h"

namespace Brivel::Halvet {

namespace {
struct TypeRow {
    const char* keyword;
    PropertyType type;
};
constexpr TypeRow TYPE_TABLE[] = {
    {"Int", PropertyType::Int},           {"Float", PropertyType::Float},         {"Bool", PropertyType::Bool},
    {"Vec3", PropertyType::Vec3},         {"String", PropertyType::String},       {"IntArray", PropertyType::IntArray},
    {"FloatArray", PropertyType::FloatArray}, {"BoolArray", PropertyType::BoolArray}, {"Vec2Array", PropertyType::Vec2Array},
    {"Vec3Array", PropertyType::Vec3Array}, {"StringArray", PropertyType::StringArray},
};
} // namespace

Brivel::String propertyTypeKeyword(PropertyType type) {
    for (const auto& r : TYPE_TABLE)
        if (r.type == type) return Brivel::String(r.keyword);
    return Brivel::String();
}

PropertyType propertyTypeFromKeyword(const Brivel::String& keyword) {
    for (const auto& r : TYPE_TABLE)
        if (keyword == Brivel::String(r.keyword)) return r.type;
    throw Exception("Tried to deserialize extended enum, got invalid value " + keyword);
}

// The name only serves the message: a Float property "x" required as Int throws "Property x is
// Float, not Int".
void Property::throwIfTypeNot(PropertyType required, const Brivel::String& name) const {
    if (mType != required)
        throw Exception("Property " + name + " is " + propertyTypeKeyword(mType) + ", not " + propertyTypeKeyword(required));
}

} // namespace Brivel::Halvet
