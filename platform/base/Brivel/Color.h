#pragma once
#include "Brivel/Math.h"

namespace Brivel {

/// Linear Rec.709 primaries to linear Rec.2020 primaries (white point D65 in both), as rows of a
/// 3x4 transform applied to (r, g, b, 1). The fourth column is zero, so black stays black.
inline constexpr AffineTm TM_LIN_RGB_TO_LIN_WIDE_RGB = [] {
    AffineTm t;
    t.m = {{{0.6274040f, 0.3292820f, 0.0433136f, 0.f},
            {0.0690970f, 0.9195400f, 0.0113612f, 0.f},
            {0.0163916f, 0.0880132f, 0.8955950f, 0.f}}};
    return t;
}();

/// Mean of the three components, computed as the renderer does everywhere (one third in single precision).
inline constexpr float ONE_THIRD = 0.333333343f;
inline constexpr float monoOf(const Rgb& c) { return c.x * ONE_THIRD + c.y * ONE_THIRD + c.z * ONE_THIRD; }

} // namespace Brivel
