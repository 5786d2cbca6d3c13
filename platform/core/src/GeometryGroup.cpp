/*
 * Packs normals into two floats with an equal-area projection of one hemisphere, and unpacks them
 * again. The sign of the stored y tells the hemisphere, and an offset of 2 keeps its magnitude
 * between 1 and 3 for a real normal. That leaves y = 0 free to mean "no normal". The array version
 * works in place and must keep the same formulas as the single one, or a normal's result would
 * depend on its place in the array.
 */
#include "HalvetCore/GeometryGroup.h"

#include <cmath>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace Brivel::Halvet {

PackedNormal packNormal(double x, double y, double z) {
    // Single precision is enough for the usual lengths; very large or small ones take the double path.
    const float fx = float(x), fy = float(y), fz = float(z);
    const float len2 = fx * fx + fy * fy + fz * fz;
    // Zero, infinite and NaN lengths fail this test too and are sorted out by the double path.
    if (len2 > 1e-30f && len2 < 1e30f) {
        const float inv = 1.f / std::sqrt(len2);
        const float ux = fx * inv, uy = fy * inv, uz = fz * inv;
        const float a = 1.f / std::sqrt(1.f + std::fabs(uz));
        const float s = uz < 0 ? -1.f : 1.f;
        // For example, (0, 0, 1) packs to (0, 2, 0), (0, 0, -1) to (0, -2, 0) and (0, 1, 0) to (0,
        // 3, 0).
        return {ux * a, s * (uy * a + 2.f), 0.f};
    }
    const double len = std::sqrt(x * x + y * y + z * z);
    // All zeros is the mark that unpackNormal turns back into a zero direction.
    if (!(len > 0) || !std::isfinite(len)) return {0, 0, 0};
    const double inv = 1.0 / len;
    const double ux = x * inv, uy = y * inv, uz = z * inv;
    const double a = 1.0 / std::sqrt(1.0 + std::fabs(uz));
    const double s = uz < 0 ? -1.0 : 1.0;
    return {float(ux * a), float(s * (uy * a + 2.0)), 0.f};
}

void packNormals(PackedNormal* normals, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // packNormal's single-precision path on four lanes; square roots and quotients round as in one lane.
    const __m128 one = _mm_set1_ps(1.f), two = _mm_set1_ps(2.f), sign = _mm_set1_ps(-0.f);
    const __m128 low = _mm_set1_ps(1e-30f), high = _mm_set1_ps(1e30f);
    for (; i + 4 <= count; i += 4) {
        PackedNormal* n = normals + i;
        const __m128 x = _mm_setr_ps(n[0].x, n[1].x, n[2].x, n[3].x);
        const __m128 y = _mm_setr_ps(n[0].y, n[1].y, n[2].y, n[3].y);
        const __m128 z = _mm_setr_ps(n[0].z, n[1].z, n[2].z, n[3].z);
        const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
        // One bit per lane. Lanes outside the bounds still run through the arithmetic below, but
        // their results are dropped and packNormal gets the lane's untouched input.
        const int usual = _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(len2, low), _mm_cmplt_ps(len2, high)));
        const __m128 inv = _mm_div_ps(one, _mm_sqrt_ps(len2));
        const __m128 ux = _mm_mul_ps(x, inv), uy = _mm_mul_ps(y, inv), uz = _mm_mul_ps(z, inv);
        // Clearing the sign bit gives the absolute value of uz.
        const __m128 a = _mm_div_ps(one, _mm_sqrt_ps(_mm_add_ps(one, _mm_andnot_ps(sign, uz))));
        const __m128 px = _mm_mul_ps(ux, a);
        // Times the sign of uz: a negation where it is below zero.
        const __m128 py =
            _mm_xor_ps(_mm_add_ps(_mm_mul_ps(uy, a), two), _mm_and_ps(_mm_cmplt_ps(uz, _mm_setzero_ps()), sign));
        alignas(16) float ox[4], oy[4];
        _mm_store_ps(ox, px);
        _mm_store_ps(oy, py);
        for (int k = 0; k < 4; ++k)
            n[k] = usual >> k & 1 ? PackedNormal{ox[k], oy[k], 0.f} : packNormal(n[k].x, n[k].y, n[k].z);
    }
#endif
    for (; i < count; ++i) normals[i] = packNormal(normals[i].x, normals[i].y, normals[i].z);
}

Dir unpackNormal(const PackedNormal& n) {
    if (n.y == 0) return Dir(0, 0, 0);
    const float s = n.y < 0 ? -1.f : 1.f;
    const float px = n.x, py = std::fabs(n.y) - 2.f;
    // With q = 1 + |z| = 1 / a^2, the unit length gives q = 2 - (px^2 + py^2).
    const float r2 = px * px + py * py;
    // At the equator rounding can push r2 slightly above 1; the limits here and on z keep z from
    // changing sides.
    const float q = std::max(2.f - r2, 1.f);
    const float k = std::sqrt(q);
    return Dir(px * k, py * k, s * std::max(1.f - r2, 0.f));
}

} // namespace Brivel::Halvet
