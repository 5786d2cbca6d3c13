#pragma once
#include "Brivel/Math.h"
#include "HalvetCore/CoreSettings.h"

namespace Brivel::Halvet {

/// The grey that contrast turns around.
inline constexpr float MIDDLE_GREY = 0.18f;
/// MIDDLE_GREY * (c / MIDDLE_GREY)^contrast per channel; negative channels become 0.
Rgb applyContrast(Rgb c, float contrast);
/// Moves each channel away from the Rec. 709 luminance by the factor (0 = grey).
Rgb applySaturation(Rgb c, float saturation);

/// How a tone-mapped image is made from the linear one.
struct ToneMapping {
    float exposure = 0.f; // stops
    ToneMappingOperator curve = ToneMappingOperator::Linear;
    float contrast = 1.f;   // around middle grey
    float saturation = 1.f; // 0 = grey
    bool srgb = true;       // the sRGB display transform last

    /// Exposure, contrast, saturation, the curve (which ends in [0, 1]), then the display transform.
    Rgb apply(Rgb c) const;
    bool operator==(const ToneMapping&) const = default;
};

} // namespace Brivel::Halvet
