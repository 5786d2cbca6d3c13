/*
 * Defines the settings the driver adds to those of the core: the image size and the render region.
 */
#include "StandaloneConfig.h"

namespace Brivel::Halvet {

namespace {
PropertyDescriptor intSetting(int id, const char* name, int def, int min, int max) {
    return PropertyDescriptor(PropertyType::Int, id, name, def, min, max);
}
} // namespace

// Filled during static initialisation, so code in other source files can rely on it once main has
// begun. The region values default to 0, which renderScene reads as the whole image.
const Stack<PropertyDescriptor> ADDITIONAL_STANDALONE_PROPERTIES = {
    intSetting(StandaloneSetting::IMAGE_WIDTH, "image.width", 640, 1, 10000000),
    intSetting(StandaloneSetting::IMAGE_HEIGHT, "image.height", 480, 1, 10000000),
    intSetting(StandaloneSetting::REGION_START_X, "image.region.startX", 0, 0, 10000000),
    intSetting(StandaloneSetting::REGION_START_Y, "image.region.startY", 0, 0, 10000000),
    intSetting(StandaloneSetting::REGION_END_X, "image.region.endX", 0, 0, 10000000),
    intSetting(StandaloneSetting::REGION_END_Y, "image.region.endY", 0, 0, 10000000),
};

} // namespace Brivel::Halvet
