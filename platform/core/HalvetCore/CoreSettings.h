#pragma once
#include "HalvetCore/PropertyDescriptor.h"

namespace Brivel::Halvet {

/// Ids of the core's own settings.
namespace CoreSetting {
inline constexpr int RENDER_STAMP = 100;
inline constexpr int PASS_LIMIT = 175;
} // namespace CoreSetting

/// Every setting the core itself defines.
const Stack<PropertyDescriptor>& coreSettingDescriptors();

} // namespace Brivel::Halvet
