#pragma once
#include "HalvetCore/PropertyDescriptor.h"

namespace Brivel::Halvet {

/// Ids of the driver's own settings.
namespace StandaloneSetting {
inline constexpr int IMAGE_WIDTH = 1900;
inline constexpr int IMAGE_HEIGHT = 1901;
inline constexpr int REGION_START_X = 1902;
inline constexpr int REGION_START_Y = 1903;
inline constexpr int REGION_END_X = 1904;
inline constexpr int REGION_END_Y = 1905;
} // namespace StandaloneSetting

/// The driver's settings, handed to the core through the application context.
extern const Stack<PropertyDescriptor> ADDITIONAL_STANDALONE_PROPERTIES;

} // namespace Brivel::Halvet
