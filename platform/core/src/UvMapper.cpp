/*
 * Computes the coordinates at which a map is looked up, and the widths over which it is filtered.
 * computeUvw() picks a source by mode and hit type (environment direction or screen pixel, map
 * channel, world or local position), applies the transform and then wraps. computeDUvw() has to
 * follow the same choice of source and the same transform, or the widths would not fit the
 * coordinates.
 */
#include "HalvetCore/UvMapper.h"

#include <algorithm>
#include <cmath>

#include "HalvetCore/ShadeContext.h"

namespace Brivel::Halvet {

namespace {

constexpr float TWO_PI = 2.f * PI;

/// Absolute values of the linear part applied to a vector of non-negative widths.
Pos absLinear(const AffineTm& tm, const Pos& widths) {
    Pos r;
    // Absolute values keep terms from cancelling: a row (0.7, -0.7, 0) turns widths (1, 1, 0) into
    // 1.4, not 0. The translation is left out, as it does not change a width.
    for (int i = 0; i < 3; ++i)
        r[i] = std::fabs(tm.m[i][0]) * widths.x + std::fabs(tm.m[i][1]) * widths.y + std::fabs(tm.m[i][2]) * widths.z;
    return r;
}

// Lays the six cube faces out as a cross in a grid of 4 columns and 3 rows. The largest component
// picks the face, z winning ties and then x; s and t run from -1 to 1 across it. Direction (0, 1,
// 0) lands in column 1, row 1, at (1.5 / 4, 1.5 / 3) = (0.375, 0.5).
Pos crossFace(const Dir& d) {
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    float s = 0, t = 0;
    int col = 1, row = 1;
    if (az >= ax && az >= ay) {
        if (az == 0) return Pos(0.375f, 0.5f, 0); // no direction: the middle of the front face
        s = d.x / az;
        t = d.z > 0 ? -d.y / az : d.y / az;
        row = d.z > 0 ? 2 : 0;
    } else if (ax >= ay) {
        s = d.x > 0 ? -d.y / ax : d.y / ax;
        t = d.z / ax;
        col = d.x > 0 ? 2 : 0;
    } else {
        s = d.y > 0 ? d.x / ay : -d.x / ay;
        t = d.z / ay;
        col = d.y > 0 ? 1 : 3;
    }
    return Pos((float(col) + (s + 1.f) * 0.5f) / 4.f, (float(row) + (t + 1.f) * 0.5f) / 3.f, 0);
}

} // namespace

float UvMapper::wrap(float t, WrapMode mode) {
    switch (mode) {
    case WrapMode::Clamp: return std::clamp(t, 0.f, 1.f);
    // floor() rounds down for negative input too, so -0.25 becomes 0.75.
    case WrapMode::Repeat: return t - std::floor(t);
    case WrapMode::Mirror: {
        // Folds into a period of 2, then reflects the second half: 1.25 becomes 0.75, and -0.25
        // goes through 1.75 to 0.25.
        const float m = t - 2.f * std::floor(t * 0.5f);
        return m > 1.f ? 2.f - m : m;
    }
    }
    return t;
}

Pos UvMapper::projectDirection(const Dir& direction, EnviroMapping projection, float rotation) {
    // The direction is turned backwards about z, which makes the environment itself appear turned
    // by +rotation.
    const float c = std::cos(-rotation), s = std::sin(-rotation);
    const Dir n = normalize(direction);
    const Dir d(c * n.x - s * n.y, s * n.x + c * n.y, n.z);
    switch (projection) {
    case EnviroMapping::Spherical: {
        // +x falls on u = 0.5 and the seam lies at -x; v runs from 0 at -z to 1 at +z.
        float u = std::atan2(d.y, d.x) / TWO_PI + 0.5f;
        const float v = std::asin(std::clamp(d.z, -1.f, 1.f)) / PI + 0.5f;
        return Pos(u, v, 0);
    }
    // A direction alone has no screen position; computeUvw() handles this projection from the
    // pixel.
    case EnviroMapping::Screen: return Pos(0, 0, 0);
    case EnviroMapping::Dome: {
        // 0 at the zenith, 0.5 at the horizon; the lower half mirrors the upper one.
        const float r = std::acos(std::min(std::fabs(d.z), 1.f)) / PI;
        const float h = std::sqrt(d.x * d.x + d.y * d.y);
        if (h == 0) return Pos(0.5f, 0.5f, 0);
        return Pos(0.5f + r * d.x / h, 0.5f + r * d.y / h, 0);
    }
    case EnviroMapping::Cross: return crossFace(d);
    case EnviroMapping::MirrorBall: {
        // A chrome ball seen by a camera looking along +y: the ball's normal halves the angle
        // between the reversed view ray and the reflected direction.
        const Dir nrm = normalize(d - Dir(0, 1, 0));
        if (length(d - Dir(0, 1, 0)) == 0) return Pos(1.f, 0.5f, 0); // straight behind the ball: its rim
        // Direction (0, -1, 0), straight back at the camera, gives the centre (0.5, 0.5).
        return Pos(0.5f + 0.5f * nrm.x, 0.5f + 0.5f * nrm.z, 0);
    }
    }
    return Pos(0, 0, 0);
}

Pos UvMapper::computeUvw(const IShadeContext& ctx) const {
    const bool environment = mode == Mode::ForceEnviro || ctx.hitType() == HitType::ENVIRONMENT;
    Pos p;
    if (environment) {
        if (enviroMode == EnviroMapping::Screen) {
            const Vec2 pixel = ctx.unprojectHitpoint();
            const Pixel size = ctx.getImageSize();
            // v is flipped, so pixel row 0 gives v = 1; an empty image size gives 0 instead of a
            // division by zero.
            p = Pos(size.x > 0 ? pixel.x / float(size.x) : 0.f, size.y > 0 ? 1.f - pixel.y / float(size.y) : 0.f, 0);
        } else {
            p = projectDirection(ctx.getRay().direction, enviroMode, enviroRotation);
        }
    } else if (mode == Mode::Uvw) {
        p = ctx.getMapCoords(mapChannel);
    } else if (mode == Mode::World) {
        p = ctx.getPosition();
    } else {
        p = ctx.getLocalCoords();
    }
    p = transform.transformPoint(p);
    p.w = 0;
    // Wrapping follows the transform, so scaled coordinates tile. World and local positions are
    // not wrapped and may take any value.
    if (environment || mode == Mode::Uvw) {
        p.x = wrap(p.x, wrapModeU);
        p.y = wrap(p.y, wrapModeV);
    }
    return p;
}

Pos UvMapper::computeDUvw(const IShadeContext& ctx) const {
    if (mode == Mode::ForceEnviro || ctx.hitType() == HitType::ENVIRONMENT) return Pos(0, 0, 0);
    Pos widths;
    if (mode == Mode::Uvw) {
        const UvwDerivatives d = ctx.dUvw(mapChannel);
        const Pos dx = toPos(transform.transformDir(toDir(d.dx)));
        const Pos dy = toPos(transform.transformDir(toDir(d.dy)));
        // Per axis, the larger of the changes along the two screen directions.
        for (int i = 0; i < 3; ++i) widths[i] = std::max(std::fabs(dx[i]), std::fabs(dy[i]));
    } else {
        // Without uv derivatives, the size of a pixel at this distance serves as the width on all
        // three axes.
        const float w = ctx.pixelToWorldRatio(length(toDir(ctx.getPosition() - ctx.getCameraPosition())));
        Pos footprint(w, w, w);
        if (mode == Mode::Local) footprint = absLinear(ctx.worldToObjectTm(), footprint);
        widths = absLinear(transform, footprint);
    }
    widths = widths * blur;
    widths.w = 0;
    return widths;
}

AffineTm UvMapper::computeTollanTransform(const Dir& scale, const Dir& offset, float rotation, WrapMode wrapU,
                                          WrapMode wrapV, bool useRealWorldScale) {
    Dir s = scale;
    // Here the scale is the size of one tile: 2 becomes a factor of 0.5, and 0 falls back to 1.
    if (useRealWorldScale)
        for (int i = 0; i < 3; ++i) s[i] = s[i] != 0 ? 1.f / s[i] : 1.f;
    // A clamped axis scales and turns about the middle of the picture, the others about the
    // origin.
    const float pu = wrapU == WrapMode::Clamp ? 0.5f : 0.f;
    const float pv = wrapV == WrapMode::Clamp ? 0.5f : 0.f;
    const float c = std::cos(rotation), sn = std::sin(rotation);
    // p' = R * S * (p - pivot) + pivot + offset
    AffineTm t;
    t.m[0] = {c * s.x, -sn * s.y, 0.f, 0.f};
    t.m[1] = {sn * s.x, c * s.y, 0.f, 0.f};
    t.m[2] = {0.f, 0.f, s.z, 0.f};
    // Folds the pivot into the translation. Clamped, with scale 2 and no rotation or offset, it is
    // -1 + 0.5 = -0.5: u = 0.5 stays put and u = 0.25 goes to 0.
    t.m[0][3] = -(t.m[0][0] * pu + t.m[0][1] * pv) + pu + offset.x;
    t.m[1][3] = -(t.m[1][0] * pu + t.m[1][1] * pv) + pv + offset.y;
    t.m[2][3] = offset.z;
    return t;
}

} // namespace Brivel::Halvet
