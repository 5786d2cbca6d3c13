/*
 * Sends each map evaluation to the colour or map that applies to the ray type of the shading
 * context: the override set for that type, or else the base.
 */
#include "HalvetCore/RaySwitcherMap.h"

#include "Brivel/InternalError.h"

namespace Brivel::Halvet {

void RaySwitcherMap::addOverride(const ColorOrMap& value, RayType type) {
    const auto i = std::size_t(type);
    // A type outside the table is ignored here, and override answers it with null, so such a ray
    // gets the base.
    if (i < RAY_TYPE_COUNT) mOverrides[i] = value;
}

const ColorOrMap* RaySwitcherMap::override(RayType type) const {
    const auto i = std::size_t(type);
    return i < RAY_TYPE_COUNT && mOverrides[i] ? &*mOverrides[i] : nullptr;
}

const ColorOrMap& RaySwitcherMap::chosen(RayType type) const {
    const ColorOrMap* o = override(type);
    return o ? *o : mBase;
}

Rgb RaySwitcherMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    // Alpha is reported as 1 whatever the chosen map holds.
    alpha = 1.f;
    return chosen(ctx.getRayType()).evalColor(ctx, cache);
}

float RaySwitcherMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    return chosen(ctx.getRayType()).evalMono(ctx, cache);
}

Dir RaySwitcherMap::evalBump(const IShadeContext& ctx, MapCache* cache) const {
    return chosen(ctx.getRayType()).evalBump(ctx, cache);
}

void RaySwitcherMap::exportMap(IResourceManager&) const { Detail::throwStopException("RaySwitcherMap", __LINE__); }

} // namespace Brivel::Halvet
