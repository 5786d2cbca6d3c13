#include "StandaloneConfig.h"

namespace Brivel::Halvet {

namespace {
PropertyDescriptor intSetting(int id, const char* name, int def, int min, int max) {
    PropertyDescriptor d;
    d.type = PropertyType::Int;
    d.id = id;
    d.name = name;
    d.defaultValue = def;
    d.minimum = min;
    d.maximum = max;
    d.flags = 8;
    return d;
}
} // namespace

const Stack<PropertyDescriptor> ADDITIONAL_STANDALONE_PROPERTIES = {
    intSetting(StandaloneSetting::IMAGE_WIDTH, "image.width", 640, 1, 10000000),
    intSetting(StandaloneSetting::IMAGE_HEIGHT, "image.height", 480, 1, 10000000),
    intSetting(StandaloneSetting::REGION_START_X, "image.region.startX", 0, 0, 10000000),
    intSetting(StandaloneSetting::REGION_START_Y, "image.region.startY", 0, 0, 10000000),
    intSetting(StandaloneSetting::REGION_END_X, "image.region.endX", 0, 0, 10000000),
    intSetting(StandaloneSetting::REGION_END_Y, "image.region.endY", 0, 0, 10000000),
};

} // namespace Brivel::Halvet
