/*
 * Reads a setting as int, float or bool, and throws when the stored type differs; nothing is
 * converted, so an Int setting read as float fails.
 */
#include "HalvetCore/Settings.h"

#include "HalvetCore/PropertyDescriptor.h"

namespace Brivel::Halvet {

namespace {
Property typed(const ISettings& settings, int id, PropertyType type) {
    Property p = settings.get(id);
    // The descriptor is fetched even when the type fits, so an id without one throws too.
    p.throwIfTypeNot(type, PropertyDescriptor::get(id).name);
    return p;
}
} // namespace

template <> int getSetting<int>(const ISettings& settings, int id) {
    return typed(settings, id, PropertyType::Int).getInt();
}
template <> float getSetting<float>(const ISettings& settings, int id) {
    return typed(settings, id, PropertyType::Float).getFloat();
}
template <> bool getSetting<bool>(const ISettings& settings, int id) {
    return typed(settings, id, PropertyType::Bool).getBool();
}

} // namespace Brivel::Halvet
