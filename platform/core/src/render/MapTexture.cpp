/*
 * Evaluates a core map at a shading point through a temporary ShadePointContext; colour and mono
 * results carry alpha last.
 */
#include "render/MapTexture.h"

#include <algorithm>
#include <cmath>

#include "render/ShadePointContext.h"

namespace Brivel::Halvet::Render {

Vec4 MapTexture::color(const ShadePoint& sp) const {
    const ShadePointContext ctx(sp);
    float a = 1.f;
    const Rgb c = mMap->evalColor(ctx, nullptr, a);
    // clamp would let NaN through, so a non-finite alpha becomes 1; the colour itself stays
    // unclamped.
    return Vec4(c.x, c.y, c.z, std::isfinite(a) ? std::clamp(a, 0.f, 1.f) : 1.f);
}

Vec2 MapTexture::mono(const ShadePoint& sp) const {
    const ShadePointContext ctx(sp);
    float a = 1.f;
    const float m = mMap->evalMono(ctx, nullptr, a);
    return Vec2{m, std::isfinite(a) ? std::clamp(a, 0.f, 1.f) : 1.f};
}

Dir MapTexture::bump(const ShadePoint& sp) const {
    const ShadePointContext ctx(sp);
    // Returned as the map gives it, neither normalised nor checked for finite values.
    return mMap->evalBump(ctx, nullptr);
}

} // namespace Brivel::Halvet::Render
