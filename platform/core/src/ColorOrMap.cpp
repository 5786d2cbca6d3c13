/*
 * Keeps a map together with a constant colour and derives the constant's grey and wide-gamut forms
 * once, at construction.
 */
#include "HalvetCore/ColorOrMap.h"

#include <algorithm>

#include "Brivel/Color.h"

namespace Brivel::Halvet {

ColorOrMap::ColorOrMap(SharedPtr<IMap> map_, const Rgb& constant) : map(std::move(map_)), color(constant) {
    color.w = 0;
    mono = monoOf(color);
    clampedMono = std::max(0.f, std::min(1.f, mono));
    const Pos wide = TM_LIN_RGB_TO_LIN_WIDE_RGB.transformPoint(Pos(color.x, color.y, color.z));
    for (int i = 0; i < 3; ++i) {
        // The gamut conversion can produce negative components, which are cut to zero; the
        // weighted form is also capped at 1.
        wideColor[i] = std::max(0.f, wide[i]);
        weightedWideColor[i] = std::min(1.f, std::max(0.f, wide[i] * WIDE_WEIGHTS[i]));
    }
}

} // namespace Brivel::Halvet
