/*
 * Turns one shading quantity, chosen by a mode read at construction, into a colour through a
 * single switch; the mono value is derived from that colour, so both follow the same mode.
 */
#include "maps/DataMap.h"

#include <cmath>

#include "Brivel/InternalError.h"
#include "maps/MapValues.h"

namespace Brivel::Halvet {

namespace {

// Brings components from -1..1 into 0..1 so that negative ones stay representable: -1 gives 0, 0
// gives 0.5 and 1 gives 1.
Rgb halfOffset(const Dir& n) { return Rgb(n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, n.w * 0.5f + 0.5f); }

} // namespace

DataMap::DataMap(const XmlValidator& validator, const XmlReaderNode& node, const SharedPtr<UvMapper>& mapper)
    : MapBase("DataMap", mapper) {
    mMode = readModeElement<Mode>(validator, node, "data mode");
}

Rgb DataMap::evalColor(const IShadeContext& ctx, MapCache*, float& alpha) const {
    alpha = 1.f;
    switch (mMode) {
    case Mode::Uvw: return Rgb(uvMapper->computeUvw(ctx));
    case Mode::ShadingNormal: return halfOffset(ctx.getShadingNormal(ShadingNormalType::Shading));
    case Mode::GeometryNormal: return halfOffset(ctx.getGeometryNormal());
    case Mode::DotProduct: {
        const Dir n = ctx.getShadingNormal(ShadingNormalType::Shading);
        const Dir d = toDir(ctx.getCameraPosition() - ctx.getPosition());
        // Squared length, tested before the division below: a camera offset of (0, 0, 2) gives 4,
        // is scaled by 0.5, and against a normal of (0, 0, 1) yields 1.
        const float dd = dot(d, d);
        // Seen from the point itself every direction faces the camera.
        const float v = dd > 0.f ? std::fabs(dot(d * (1.f / std::sqrt(dd)), n)) : 1.f;
        return Rgb(v, v, v, v);
    }
    case Mode::ZDepth: {
        const Dir d = toDir(ctx.getPosition() - ctx.getCameraPosition());
        return Rgb(std::sqrt(dot(d, d)));
    }
    case Mode::DUvw: return Rgb(uvMapper->computeDUvw(ctx));
    }
    // Reached only when the mode matches no case, as its initial -1 would.
    Detail::throwStopException("maps/Maps", __LINE__);
}

float DataMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    return monoFromColor(ctx, cache, alpha);
}

} // namespace Brivel::Halvet
