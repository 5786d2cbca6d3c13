/*
 * Computes a single grey number from the mapper's coordinates, by a mode fixed at construction,
 * and copies it into the colour lanes.
 */
#include "maps/GradientMap.h"

#include <cmath>

#include "Brivel/InternalError.h"
#include "maps/MapValues.h"

namespace Brivel::Halvet {

GradientMap::GradientMap(const XmlValidator& validator, const XmlReaderNode& node, const SharedPtr<UvMapper>& mapper)
    : MapBase("GradientMap", mapper) {
    mMode = readModeElement<Mode>(validator, node, "mode");
}

float GradientMap::evalMono(const IShadeContext& ctx, MapCache*, float& alpha) const {
    alpha = 1.f;
    const Pos t = uvMapper->computeUvw(ctx);
    switch (mMode) {
    case Mode::U: return t.x;
    case Mode::V: return t.y;
    // Zero at the centre and growing outwards: (0.5, 1) gives 0.5 and the corner (0, 0) about
    // 0.707.
    case Mode::Radial: return std::sqrt((t.y - 0.5f) * (t.y - 0.5f) + (t.x - 0.5f) * (t.x - 0.5f));
    }
    // Reached only if the mode is none of the listed ones.
    Detail::throwStopException("maps/Maps", __LINE__);
}

Rgb GradientMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    const float g = evalMono(ctx, cache, alpha);
    return Rgb(g, g, g, g);
}

} // namespace Brivel::Halvet
