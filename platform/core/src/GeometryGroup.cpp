#include "HalvetCore/GeometryGroup.h"

#include <cmath>

namespace Brivel::Halvet {

PackedNormal packNormal(double x, double y, double z) {
    // Single precision is enough for the usual lengths; very large or small ones take the double path.
    const float fx = float(x), fy = float(y), fz = float(z);
    const float len2 = fx * fx + fy * fy + fz * fz;
    if (len2 > 1e-30f && len2 < 1e30f) {
        const float inv = 1.f / std::sqrt(len2);
        const float ux = fx * inv, uy = fy * inv, uz = fz * inv;
        const float a = 1.f / std::sqrt(1.f + std::fabs(uz));
        const float s = uz < 0 ? -1.f : 1.f;
        return {ux * a, s * (uy * a + 2.f), 0.f};
    }
    const double len = std::sqrt(x * x + y * y + z * z);
    if (!(len > 0) || !std::isfinite(len)) return {0, 0, 0};
    const double inv = 1.0 / len;
    const double ux = x * inv, uy = y * inv, uz = z * inv;
    const double a = 1.0 / std::sqrt(1.0 + std::fabs(uz));
    const double s = uz < 0 ? -1.0 : 1.0;
    return {float(ux * a), float(s * (uy * a + 2.0)), 0.f};
}

Dir unpackNormal(const PackedNormal& n) {
    if (n.y == 0) return Dir(0, 0, 0);
    const float s = n.y < 0 ? -1.f : 1.f;
    const float px = n.x, py = std::fabs(n.y) - 2.f;
    // With q = 1 + |z| = 1 / a^2, the unit length gives q = 2 - (px^2 + py^2).
    const float r2 = px * px + py * py;
    const float q = std::max(2.f - r2, 1.f);
    const float k = std::sqrt(q);
    return Dir(px * k, py * k, s * std::max(1.f - r2, 0.f));
}

} // namespace Brivel::Halvet
