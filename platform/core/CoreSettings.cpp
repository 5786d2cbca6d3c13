/*
 * Builds the table of the core's own settings, each entry giving type, id, name, default, limits,
 * flags and description.
 */
#include "HalvetCore/CoreSettings.h"

namespace Brivel::Halvet {

namespace {
PropertyDescriptor makeDesc(PropertyType type, int id, const char* name, Property def, Property min, Property max,
                            std::uint32_t flags, const char* description) {
    // The serializer is not a parameter and keeps its default.
    PropertyDescriptor d;
    d.type = type;
    d.id = id;
    d.name = name;
    d.defaultValue = std::move(def);
    d.minimum = std::move(min);
    d.maximum = std::move(max);
    d.flags = flags;
    d.description = description;
    return d;
}
} // namespace

const Stack<PropertyDescriptor>& coreSettingDescriptors() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference; C++ makes this initialisation thread-safe.
    static const Stack<PropertyDescriptor> table = {
        makeDesc(PropertyType::String, CoreSetting::RENDER_STAMP, "renderStamp.text", Brivel::String(), Property(), Property(), 0,
                 "Text of the render stamp"),
        makeDesc(PropertyType::Int, CoreSetting::PASS_LIMIT, "progressive.passLimit", 16, 0, 1000000, PROPERTY_FLAG_NOTIFY_CORE,
                 "Number of passes to render; 0 = no limit"),
    };
    return table;
}

} // namespace Brivel::Halvet
