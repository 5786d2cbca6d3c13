#include "HalvetCore/CellularShader.h"

#include <algorithm>
#include <cmath>

namespace Brivel::Halvet {

namespace {

constexpr std::uint32_t PERIOD = 65536;

std::uint32_t mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

/// floor(x) reduced to [0, PERIOD), exactly, in floating point: every float cell number is a whole number,
/// and so are its quotient's floor and the product, so nothing rounds. `x` must be finite.
std::uint32_t reducedCell(float x) {
    const float c = std::floor(x);
    const float r = c - float(PERIOD) * std::floor(c / float(PERIOD));
    return std::uint32_t(std::clamp(r, 0.f, float(PERIOD - 1)));
}

/// The cell number d steps from a reduced one, reduced again.
std::uint32_t neighbour(std::uint32_t cell, int d) {
    return std::uint32_t((int(cell) + d + int(PERIOD)) % int(PERIOD));
}

} // namespace

void CellularShader::setup(const UvMapper& mapper, int variant, float size) {
    mUvMapper = mapper;
    mVariant = variant;
    mSize = size;
}

Dir CellularShader::featurePoint(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    const std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ z * 0xcb1ab31fu;
    constexpr float SCALE = 1.f / 16777216.f; // 2^-24: the top 24 bits as a fraction below 1
    return Dir(float(mix(h ^ 0x9e3779b9u) >> 8) * SCALE, float(mix(h ^ 0x3c6ef372u) >> 8) * SCALE,
               float(mix(h ^ 0xdaa66d2bu) >> 8) * SCALE);
}

float CellularShader::evalAt(const Pos& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return 0.f;
    const std::uint32_t cell[3] = {reducedCell(p.x), reducedCell(p.y), reducedCell(p.z)};
    const float f[3] = {p.x - std::floor(p.x), p.y - std::floor(p.y), p.z - std::floor(p.z)};
    // A feature point outside the 27 cells around p is at least 1 away, so the clamped result is exact.
    float best = 1.f;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const Dir j = featurePoint(neighbour(cell[0], dx), neighbour(cell[1], dy), neighbour(cell[2], dz));
                const Dir d(float(dx) + j.x - f[0], float(dy) + j.y - f[1], float(dz) + j.z - f[2]);
                best = std::min(best, dot(d, d));
            }
    return std::sqrt(best);
}

float CellularShader::eval(const IShadeContext& ctx) const {
    if (!std::isfinite(mSize) || mSize == 0.f) return 0.f;
    const Pos uvw = mUvMapper.computeUvw(ctx);
    return evalAt(Pos(uvw.x / mSize, uvw.y / mSize, uvw.z / mSize));
}

} // namespace Brivel::Halvet
