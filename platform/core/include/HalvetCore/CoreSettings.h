#pragma once
#include "HalvetCore/PropertyDescriptor.h"

namespace Brivel::Halvet {

/// Ids of the core's own settings (names, defaults and limits in CoreSettings.cpp and "-confHelp").
namespace CoreSetting {
/// String: text of the render stamp.
inline constexpr int RENDER_STAMP = 100;
/// Int: passes to render, 0 = no limit.
inline constexpr int PASS_LIMIT = 175;
/// Float: seconds a render may take, 0 = no limit.
inline constexpr int TIME_LIMIT = 176;
/// Int: render threads, 0 = all cores.
inline constexpr int THREADS = 180;
/// Int: bounces of a path before it ends.
inline constexpr int MAX_PATH_DEPTH = 200;
/// Int: seed of the sample sequences; a fixed seed and thread count give the same image.
inline constexpr int RANDOM_SEED = 201;
/// Float: exposure of non-raw outputs in stops (each stop doubles the brightness).
inline constexpr int EXPOSURE = 300;
/// Int keyword (TONE_MAPPING_OPERATORS): curve applied to non-raw outputs after the exposure.
inline constexpr int TONE_MAPPING_OPERATOR = 301;
/// Float: contrast of non-raw outputs around middle grey, 1 = unchanged.
inline constexpr int CONTRAST = 302;
/// Float: saturation of non-raw outputs, 0 = grey, 1 = unchanged.
inline constexpr int SATURATION = 303;
/// Bool: non-raw outputs get the sRGB display transform (off: they stay linear after the curve).
inline constexpr int SRGB_OUTPUT = 304;
} // namespace CoreSetting

/// Values of CoreSetting::TONE_MAPPING_OPERATOR.
enum class ToneMappingOperator : int {
    Linear = 0,   // exposure only, clipped at 1
    Reinhard = 1, // x / (1 + x)
    Filmic = 2,   // a filmic S-curve with a soft shoulder
};

/// Every setting the core itself defines.
const Stack<PropertyDescriptor>& coreSettingDescriptors();

} // namespace Brivel::Halvet
