#include "HalvetCore/ProbeShaders.h"

#include <algorithm>
#include <cmath>

#include "HalvetCore/ShadeContext.h"

namespace Brivel::Halvet {

namespace {

/// Two unit vectors completing a frame with n.
void tangents(const Dir& n, Dir& t, Dir& b) {
    const Dir a = std::fabs(n.x) > 0.9f ? Dir(0, 1, 0) : Dir(1, 0, 0);
    t = normalize(cross(a, n));
    b = cross(n, t);
}

float fraction(float v) { return v - std::floor(v); }

/// A normal facing the ray, or the geometry normal when the shading one is unusable.
Dir facingNormal(const IShadeContext& ctx, ShadingNormalType type) {
    const Dir n = normalize(ctx.getShadingNormal(type));
    return length(n) > 0.5f && std::isfinite(n.x + n.y + n.z) ? n : normalize(ctx.getGeometryNormal());
}

} // namespace

ProbeFrame::ProbeFrame(const Dir& normal) : n(normal) { tangents(n, t, b); }

Dir probeDirection(const ProbeFrame& frame, int i, int n, const Vec2& rotation, float exponent) {
    // A rank-1 lattice over the square, rotated per point so neighbouring points see different rays.
    const float u1 = fraction((float(i) + 0.5f) / float(n) + rotation.x);
    const float u2 = fraction(float(i) * 0.618034f + rotation.y);
    const float cosTheta = exponent == 1.f   ? std::sqrt(u1)
                           : exponent == 0.f ? u1
                                             : std::pow(u1, 1.f / (exponent + 1.f));
    const float sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
    const float phi = 2.f * PI * u2;
    return frame.t * (sinTheta * std::cos(phi)) + frame.b * (sinTheta * std::sin(phi)) + frame.n * cosTheta;
}

int AoShader::clampedSamples() const { return std::clamp(samples, 1, MAX_SAMPLES); }

bool AoShader::occluded(const IShadeContext& ctx, const Pos& origin, const Dir& dir, float distance) const {
    const bool anyCounts = excludeMode == ExcludeMode::List && !mNodes.included && mNodes.nodes.empty();
    if (anyCounts) return ctx.probeAny(origin, dir, distance);
    const std::int64_t own = ctx.getPrimitiveId(PrimitiveIdType::Instance);
    Pos from = origin;
    float left = distance;
    for (int passed = 0; passed <= MAX_PASSED && left > 0; ++passed) {
        const Optional<ProbeHit> hit = ctx.probe(from, dir, left);
        if (!hit) return false;
        bool counts;
        switch (excludeMode) {
        case ExcludeMode::Same: counts = hit->instance == own; break;
        case ExcludeMode::Other: counts = hit->instance != own; break;
        default: counts = mNodes.affects(hit->node); break;
        }
        if (counts) return true;
        // Past a surface the rules leave out; the probe skips what lies at its origin.
        left -= hit->distance;
        from = hit->position;
    }
    return false;
}

float AoShader::eval(const IShadeContext& ctx, float distance, const Optional<Pos>& position) const {
    if (!(distance > 0) || (ctx.hitType() & 0xff) != HitType::SURFACE) return 1.f;
    const int n = clampedSamples();
    const float phong = phongExponent >= 0 && std::isfinite(phongExponent) ? phongExponent : DEFAULT_PHONG_EXPONENT;
    const float mix = mixExponent > 0 && std::isfinite(mixExponent) ? mixExponent : DEFAULT_MIX_EXPONENT;
    const Dir shading = facingNormal(ctx, ShadingNormalType::Shading);
    Dir geometry = normalize(ctx.getGeometryNormal());
    if (dot(geometry, shading) < 0) geometry = -geometry;
    Pos origin = position ? *position : ctx.getPosition();
    if (std::isfinite(offset.x + offset.y + offset.z)) origin = origin + toPos(offset);
    const Vec2 rotation = ctx.generateRandom2();
    const ProbeFrame outside(shading), inward(-shading);
    int open = 0;
    for (int i = 0; i < n; ++i) {
        const bool inside = normalMode == NormalMode::Inside || (normalMode == NormalMode::Both && i % 2 == 1);
        const Dir ng = inside ? -geometry : geometry;
        Dir d = probeDirection(inside ? inward : outside, i, n, rotation, phong);
        // Kept on the side of the surface the rays are meant for.
        if (dot(d, ng) <= 0) d = d - ng * (2.f * dot(d, ng));
        if (!occluded(ctx, origin, d, distance)) ++open;
    }
    const float share = float(open) / float(n);
    return mix == 1.f ? share : std::pow(share, mix);
}

int RoundEdgesShader::clampedSamples() const { return std::clamp(samples, 1, MAX_SAMPLES); }

Dir RoundEdgesShader::evalPerturbation(const IShadeContext& ctx, float radius) const {
    if (!(radius > 0) || !std::isfinite(radius) || (ctx.hitType() & 0xff) != HitType::SURFACE) return Dir(0, 0, 0);
    const Dir n = facingNormal(ctx, ShadingNormalType::Smooth);
    const std::int64_t own = ctx.getPrimitiveId(PrimitiveIdType::Instance);
    const Pos p = ctx.getPosition();
    const int count = clampedSamples();
    const Vec2 rotation = ctx.generateRandom2();
    Dir t, b;
    tangents(n, t, b);
    // Rays along the surface, dipping under it: inside a solid they find the faces beyond a convex edge.
    constexpr float DIP = 0.5f;
    Dir sum(0, 0, 0);
    for (int i = 0; i < count; ++i) {
        const float phi = 2.f * PI * (float(i) + rotation.x) / float(count);
        const Dir d = normalize(t * std::cos(phi) + b * std::sin(phi) - n * DIP);
        const Optional<ProbeHit> hit = ctx.probe(p, d, radius);
        if (!hit || (!legacyMode && hit->instance != own)) continue;
        Dir hn = normalize(hit->geometryNormal);
        // Faces of the same plane, or seen from their outside, tell nothing about an edge.
        if (!(dot(hn, n) < 0.999f) || dot(hn, d) <= 0) continue;
        sum += hn * (1.f - std::clamp(hit->distance / radius, 0.f, 1.f));
    }
    // At an edge about half the rays find the other face, each nearly at full weight: the normal
    // then turns halfway between the faces.
    const Dir turned = normalize(n + sum * (2.f / float(count)));
    if (!std::isfinite(turned.x + turned.y + turned.z)) return Dir(0, 0, 0);
    return turned - n;
}

} // namespace Brivel::Halvet
