// The cellular noise against its description in docs/noise.md.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "HalvetCore/CellularShader.h"
#include "support/SettableShadeContext.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

/// The cell hash as the page writes it.
std::uint32_t pageMix(std::uint32_t a) {
    // Unsigned multiplication wraps modulo 2^32, which the hash relies on. Zero maps to zero, so
    // callers mix in a constant first.
    a ^= a >> 16;
    a *= 0x85ebca6bu;
    a ^= a >> 13;
    a *= 0xc2b2ae35u;
    a ^= a >> 16;
    return a;
}

Dir pageFeaturePoint(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // Each axis has its own multiplier, so swapping coordinates normally changes the hash. Cell
    // (0, 0, 0) gives h = 0, and the three constants below still produce three different
    // components.
    const std::uint32_t h = (x * 0x8da6b343u) ^ (y * 0xd8163841u) ^ (z * 0xcb1ab31fu);
    // Dropping 8 bits leaves 24, which a float holds exactly. The largest result is 16777215 /
    // 16777216, so a component never rounds up to 1.
    return Dir(float(pageMix(h ^ 0x9e3779b9u) >> 8) / 16777216.f, float(pageMix(h ^ 0x3c6ef372u) >> 8) / 16777216.f,
               float(pageMix(h ^ 0xdaa66d2bu) >> 8) / 16777216.f);
}

// The C++ remainder keeps the sign of its left operand: -1 gives -1, then 65535 after the
// addition. The second remainder brings non-negative cells back into range, for example 5 + 65536
// to 5.
std::uint32_t reduce(long long cell) { return std::uint32_t(((cell % 65536) + 65536) % 65536); }

/// The nearest feature point over a wider neighbourhood than the shader searches, clamped to 1 as the page says.
float bruteForce(const Pos& p) {
    // Floor, not truncation, so that -0.5 falls into cell -1 rather than cell 0.
    const long long c[3] = {(long long)std::floor(p.x), (long long)std::floor(p.y), (long long)std::floor(p.z)};
    float best = 1e30f;
    for (int dz = -2; dz <= 2; ++dz)
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                // Only the hash takes the reduced cell. The distance uses the real cell, since a
                // point in cell -1 would otherwise appear 65536 units away.
                const Dir j = pageFeaturePoint(reduce(c[0] + dx), reduce(c[1] + dy), reduce(c[2] + dz));
                const Dir d(float(c[0] + dx) + j.x - p.x, float(c[1] + dy) + j.y - p.y, float(c[2] + dz) + j.z - p.z);
                best = std::min(best, length(d));
            }
    // A feature point outside the 27 cells around p is at least 1 away, so after this clamp the
    // 125 cells searched here and those 27 give the same answer.
    return std::min(best, 1.f);
}

} // namespace

TEST(CellularShader, FeaturePointsFollowTheCellHash) {
    // The first element names the type; the braced ones after it are converted to it.
    for (const auto& [x, y, z] : {std::array<std::uint32_t, 3>{0, 0, 0},
                                  {1, 0, 0},
                                  {0, 1, 0},
                                  {0, 0, 1},
                                  {65535, 7, 300},
                                  {12345, 54321, 999}}) {
        const Dir got = CellularShader::featurePoint(x, y, z), want = pageFeaturePoint(x, y, z);
        // Exact equality is intended: the integer steps must match bit for bit, and converting 24
        // bits to float loses nothing.
        EXPECT_EQ(got, want) << x << " " << y << " " << z;
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(got[i], 0.f);
            EXPECT_LT(got[i], 1.f);
        }
    }
    EXPECT_NE(CellularShader::featurePoint(1, 0, 0), CellularShader::featurePoint(0, 1, 0)) << "the axes hash apart";
}

TEST(CellularShader, DistanceToTheNearestFeaturePoint) {
    // Zero at feature points, also in negative cells (reduced to 65535) and one period on.
    for (const long long cell : {0LL, 5LL, -1LL, -300LL}) {
        // The feature point itself is the sample, so the distance should be zero. The tolerance
        // below covers the rounding of the sum, as floats near 300 are about 0.00003 apart.
        const Dir j = pageFeaturePoint(reduce(cell), reduce(2), reduce(-3));
        const Pos p(float(cell) + j.x, 2.f + j.y, -3.f + j.z);
        EXPECT_NEAR(CellularShader::evalAt(p), 0.f, 1e-3f) << cell;
    }
    // The first x lies in cell -65536, which reduces to 0, with fraction 0.25. These coordinates
    // are exact in float, so the results can be compared for equality.
    EXPECT_EQ(CellularShader::evalAt(Pos(-65535.75f, 0.5f, 0.25f)), CellularShader::evalAt(Pos(0.25f, 0.5f, 0.25f)))
        << "period 65536";

    // The 27-cell search equals a wider one after the clamp; the value stays in [0, 1] and varies.
    float low = 1.f, high = 0.f, sum = 0.f;
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
        // The axes advance at different rates, and x runs from -100 to about 192, so cells on both
        // sides of zero are sampled.
        const Pos p(float(i) * 0.0731f - 100.f, float(i % 53) * 0.377f - 7.f, float(i % 17) * 0.61f);
        const float v = CellularShader::evalAt(p);
        EXPECT_NEAR(v, bruteForce(p), 1e-5f) << p.x << " " << p.y << " " << p.z;
        low = std::min(low, v);
        high = std::max(high, v);
        sum += v;
    }
    EXPECT_GE(low, 0.f);
    EXPECT_LE(high, 1.f);
    EXPECT_LT(low, 0.1f);
    EXPECT_GT(high, 0.7f);
    EXPECT_GT(sum / float(n), 0.3f);
    EXPECT_LT(sum / float(n), 0.7f);
}

TEST(CellularShader, EdgesAndGuards) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN(), INF = std::numeric_limits<float>::infinity();
    // One coordinate that is not finite is enough to make the result 0.
    for (const Pos& p : {Pos(NaN, 0, 0), Pos(0, INF, 0), Pos(0, 0, -INF)}) EXPECT_EQ(CellularShader::evalAt(p), 0.f);
    // Beyond 2^24 a float has no fraction: such points lie on their cube's corner, and the value is defined.
    for (const Pos& p : {Pos(1e30f, -1e30f, 3e38f), Pos(-3e38f, 0.5f, 1e20f)}) {
        const float v = CellularShader::evalAt(p);
        EXPECT_GE(v, 0.f);
        EXPECT_LE(v, 1.f);
    }

    SettableShadeContext ctx;
    // Divided by the size 0.1, these become 1.5, 3.5 and 0.5, the point handed to evalAt below.
    ctx.mapCoords = {Pos(0.15f, 0.35f, 0.05f)};
    UvMapper mapper;
    mapper.wrapModeU = mapper.wrapModeV = UvMapper::WrapMode::Clamp;
    CellularShader shader;
    shader.setup(mapper, 0, 0.1f);
    EXPECT_EQ(shader.uvMapper().wrapModeU, UvMapper::WrapMode::Clamp) << "keeps its own copy";
    EXPECT_NEAR(shader.eval(ctx), CellularShader::evalAt(Pos(1.5f, 3.5f, 0.5f)), 1e-6f)
        << "coordinates divided by the size";
    shader.setup(mapper, 7, 0.1f);
    EXPECT_NEAR(shader.eval(ctx), CellularShader::evalAt(Pos(1.5f, 3.5f, 0.5f)), 1e-6f)
        << "another variant is taken as 0";
    // Zero, NaN and infinite sizes all yield 0. Each setup call replaces the size left by the
    // previous one.
    for (const float size : {0.f, -0.f, NaN, INF, -INF}) {
        shader.setup(mapper, 0, size);
        EXPECT_EQ(shader.eval(ctx), 0.f) << size;
    }
}
