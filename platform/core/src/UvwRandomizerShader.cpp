/*
 * Varies uv coordinates by a random scale, rotation and offset that depend only on the key, the
 * seed and the ranges, so the same key gets the same placement each time. getUvw() gives each
 * property its own salt for draw(), which keeps the draws distinct.
 */
#include "HalvetCore/UvwRandomizerShader.h"

#include <algorithm>
#include <cmath>

#include "HalvetCore/MapRandomizer.h"

namespace Brivel::Halvet {

float UvwRandomizerShader::draw(const Range& range, std::uint64_t key, std::uint64_t salt, float fallback) const {
    if (range.from == range.to) return std::isfinite(range.from) ? range.from : fallback;
    const float t = keyToUnit(key ^ mixKey(seed), salt);
    float v = range.from + (range.to - range.from) * t;
    if (range.step > 0 && std::isfinite(range.step)) {
        // Quantised in floating point: a count of steps may exceed every integer type.
        v = range.from + std::floor((v - range.from) / range.step + 0.5f) * range.step;
        // Rounding to a step can overshoot: from 0 to 1 with step 0.6, a draw of 0.95 rounds to
        // 1.2 and is brought back to 1.
        v = std::clamp(v, std::min(range.from, range.to), std::max(range.from, range.to));
    }
    return std::isfinite(v) ? v : fallback;
}

Pos UvwRandomizerShader::getUvw(const Pos& uvw, std::uint64_t key) const {
    const float su = draw(uScale, key, 4, 1.f);
    const float sv = lockScale ? su : draw(vScale, key, 5, 1.f);
    const float turn = draw(wRotation, key, 3, 0.f);
    Pos p = uvw;
    // Skipped when neutral, so uvw does not pick up rounding from the trip through the pivot.
    if (su != 1.f || sv != 1.f || turn != 0.f) {
        const float x = (uvw.x - pivot.x) * su, y = (uvw.y - pivot.y) * sv;
        const float c = std::cos(turn), s = std::sin(turn);
        p.x = x * c - y * s + pivot.x;
        p.y = x * s + y * c + pivot.y;
    }
    p.x += draw(uOffset, key, 1, 0.f);
    p.y += draw(vOffset, key, 2, 0.f);
    return p;
}

} // namespace Brivel::Halvet
