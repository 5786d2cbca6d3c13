/*
 * Checks how a mapper turns a shading point or a ray direction into texture coordinates, and how
 * large a footprint it reports. Apart from the direct checks of wrap, the tests fill a
 * SettableShadeContext, set up a UvMapper and compare computeUvw or computeDUvw with values worked
 * out by hand or in double precision. Mesh coordinates pass through the transform and then the
 * wrap modes, while world and local positions skip the wrapping. A ray that hit the environment is
 * projected from its direction, whatever the mapper's mode.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "HalvetCore/UvMapper.h"
#include "support/SettableShadeContext.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using Wrap = UvMapper::WrapMode;

namespace {

constexpr double DPI = 3.14159265358979323846;

// The first three lanes are compared within tol, but the fourth must be exactly 0.
void expectNear(const Pos& got, double u, double v, double w, const char* what, double tol = 1e-5) {
    EXPECT_NEAR(got.x, u, tol) << what;
    EXPECT_NEAR(got.y, v, tol) << what;
    EXPECT_NEAR(got.z, w, tol) << what;
    EXPECT_EQ(got.w, 0.f) << what;
}

// Double-precision reference for UvMapper::wrap, kept separate from it so that the transform test
// does not check the mapper against itself.
double wrapRef(double t, Wrap mode) {
    switch (mode) {
    case Wrap::Clamp: return std::min(1.0, std::max(0.0, t));
    case Wrap::Repeat: return t - std::floor(t);
    case Wrap::Mirror: {
        double m = std::fmod(t, 2.0);
        // fmod keeps the sign of t, so a negative remainder is moved into 0..2 before folding:
        // -0.25 becomes 1.75 and then 0.25.
        if (m < 0) m += 2.0;
        return m > 1.0 ? 2.0 - m : m;
    }
    }
    return t;
}

TEST(UvMapper, DefaultMapperReadsChannelZeroUnchanged) {
    SettableShadeContext ctx;
    ctx.mapCoords = {Pos(0.25f, 0.5f, 0.75f), Pos(0.9f, 0.9f, 0.9f)};
    const UvMapper m;
    EXPECT_EQ(m.transform, AFFINETM_IDENTITY);
    expectNear(m.computeUvw(ctx), 0.25, 0.5, 0.75, "channel 0");
    UvMapper second;
    second.mapChannel = 1;
    expectNear(second.computeUvw(ctx), 0.9, 0.9, 0.9, "channel 1");
    // Only channels 0 and 1 are filled; a higher index must give zeros instead of reading past the
    // end.
    second.mapChannel = 7;
    expectNear(second.computeUvw(ctx), 0, 0, 0, "a channel the mesh lacks");
}

// Recomputes the transform step by step in double precision, for comparison with the single matrix
// the mapper applies.
TEST(UvMapper, TransformScalesThenRotatesThenOffsets) {
    struct Case {
        Dir scale, offset;
        double degrees;
        Wrap u, v;
        bool realWorld;
    } cases[] = {
        {Dir(2, 3, 1), Dir(0, 0, 0), 0, Wrap::Repeat, Wrap::Repeat, false},
        {Dir(1, 1, 1), Dir(0.1f, 0.2f, 0.3f), 0, Wrap::Repeat, Wrap::Repeat, false},
        {Dir(2, 3, 4), Dir(0.1f, 0.2f, 0), 90, Wrap::Repeat, Wrap::Mirror, false},
        {Dir(2, 2, 1), Dir(0, 0, 0), 30, Wrap::Clamp, Wrap::Clamp, false},
        {Dir(2, 0.5f, 1), Dir(0.05f, 0, 0), -45, Wrap::Clamp, Wrap::Repeat, false},
        {Dir(4, 0.5f, 1), Dir(0, 0.1f, 0), 10, Wrap::Mirror, Wrap::Mirror, true},
        {Dir(0, 2, 1), Dir(0, 0, 0), 0, Wrap::Repeat, Wrap::Repeat, true},
    };
    const Pos points[] = {Pos(0.3f, 0.7f, 0.2f), Pos(0.05f, 0.1f, 1.5f), Pos(0.9f, 0.45f, -0.3f)};
    for (const Case& c : cases) {
        UvMapper m;
        // The wrap modes are needed in two places: the mapper wraps with them, and
        // computeTollanTransform picks its pivot by them. Setting them differently would make the
        // expected values below wrong.
        m.wrapModeU = c.u;
        m.wrapModeV = c.v;
        const float rad = float(c.degrees * DPI / 180.0);
        m.transform = UvMapper::computeTollanTransform(c.scale, c.offset, rad, c.u, c.v, c.realWorld);
        for (const Pos& p : points) {
            SettableShadeContext ctx;
            ctx.mapCoords = {p};
            double s[3] = {c.scale.x, c.scale.y, c.scale.z};
            // With realWorld the scale is the size of one tile, so its reciprocal is applied: 4
            // becomes 0.25. A size of 0 counts as 1, which avoids a division by zero.
            if (c.realWorld)
                for (double& x : s) x = x != 0 ? 1.0 / x : 1.0;
            // Clamp scales and rotates about the centre of the image, the other modes about the
            // origin. With Clamp, scale 2 and no rotation, u = 0.3 goes to (0.3 - 0.5) * 2 + 0.5 =
            // 0.1.
            const double cu = c.u == Wrap::Clamp ? 0.5 : 0.0, cv = c.v == Wrap::Clamp ? 0.5 : 0.0;
            const double x = (p.x - cu) * s[0], y = (p.y - cv) * s[1];
            const double co = std::cos(double(rad)), si = std::sin(double(rad));
            // The offset comes last, so it is neither scaled nor rotated. In the 90 degree case
            // the point (0.3, 0.7) scales to (0.6, 2.1), turns to (-2.1, 0.6) and ends at (-2.0,
            // 0.8).
            const double u = co * x - si * y + cu + c.offset.x;
            const double v = si * x + co * y + cv + c.offset.y;
            const double w = p.z * s[2] + c.offset.z;
            const Pos got = m.computeUvw(ctx);
            // Repeated coordinates are compared around the circle: 0.9999999 and 0 are neighbours.
            const auto diff = [](double a, double b, Wrap mode) {
                const double d = a - b;
                // That u of -2.0 lies right on the seam, where rounding decides between nearly 0
                // and nearly 1. Taking off the nearest whole number leaves just the error.
                return mode == Wrap::Repeat ? d - std::round(d) : d;
            };
            EXPECT_NEAR(diff(got.x, wrapRef(u, c.u), c.u), 0, 1e-5) << "u of (" << p.x << "," << p.y << ")";
            EXPECT_NEAR(diff(got.y, wrapRef(v, c.v), c.v), 0, 1e-5) << "v of (" << p.x << "," << p.y << ")";
            // The comparison around the circle would also accept a result off by a whole tile, so
            // the range is checked separately.
            EXPECT_GE(got.x, 0.f);
            EXPECT_LE(got.x, 1.f);
            // The third coordinate is not wrapped: 1.5 scaled by 4 stays 6.
            EXPECT_NEAR(got.z, w, 1e-5);
        }
    }
}

// At exactly 1, Repeat starts over at 0 while Clamp and Mirror stay at 1.
TEST(UvMapper, WrapModes) {
    struct Case {
        float t;
        float clamp, repeat, mirror;
    } cases[] = {{0.25f, 0.25f, 0.25f, 0.25f}, {1.25f, 1.f, 0.25f, 0.75f},  {2.25f, 1.f, 0.25f, 0.25f},
                 {-0.25f, 0.f, 0.75f, 0.25f},  {-1.25f, 0.f, 0.75f, 0.75f}, {1.f, 1.f, 0.f, 1.f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(UvMapper::wrap(c.t, Wrap::Clamp), c.clamp, 1e-6) << c.t;
        EXPECT_NEAR(UvMapper::wrap(c.t, Wrap::Repeat), c.repeat, 1e-6) << c.t;
        EXPECT_NEAR(UvMapper::wrap(c.t, Wrap::Mirror), c.mirror, 1e-6) << c.t;
    }
}

// World x is 3.5 * 2 + 0.5 = 7.5, which Repeat would have cut to 0.5. The mesh channel holds other
// values, so reading it by mistake would show.
TEST(UvMapper, WorldAndLocalModesUseThePositionUnwrapped) {
    SettableShadeContext ctx;
    ctx.position = Pos(3.5f, -2.25f, 10);
    ctx.localCoords = Pos(-0.5f, 1.75f, 2);
    ctx.mapCoords = {Pos(0.1f, 0.1f, 0.1f)};
    UvMapper m;
    m.transform = UvMapper::computeTollanTransform(Dir(2, 2, 2), Dir(0.5f, 0, 0), 0, Wrap::Repeat, Wrap::Repeat, false);
    m.mode = UvMapper::Mode::World;
    expectNear(m.computeUvw(ctx), 7.5, -4.5, 20, "world");
    m.mode = UvMapper::Mode::Local;
    expectNear(m.computeUvw(ctx), -0.5, 3.5, 4, "local");
}

TEST(UvMapper, EnvironmentProjections) {
    using E = UvMapper::EnviroMapping;
    // On the mirror ball the distance from the centre is half the sine of half the angle to -y.
    // For +x that is half of sin 45 degrees; +y lands on the rim.
    const double r2 = std::sqrt(0.5);
    // The dome has straight up at its centre and the horizon at radius 0.5; directions below the
    // horizon land where their mirror image above it does. The cross is a grid of 4 by 3 faces, so
    // the middle of the second column is 1.5 / 4 = 0.375.
    struct Case {
        E mode;
        Dir direction;
        float rotationDeg;
        double u, v;
    } cases[] = {
        {E::Spherical, Dir(1, 0, 0), 0, 0.5, 0.5},
        {E::Spherical, Dir(0, 1, 0), 0, 0.75, 0.5},
        {E::Spherical, Dir(0, 0, 1), 0, 0.5, 1.0},
        {E::Spherical, Dir(0, 0, -3), 0, 0.5, 0.0},
        {E::Spherical, Dir(1, 0, 1), 0, 0.5, 0.75},
        {E::Spherical, Dir(0, 1, 0), 90, 0.5, 0.5},
        {E::Dome, Dir(0, 0, 1), 0, 0.5, 0.5},
        {E::Dome, Dir(1, 0, 0), 0, 1.0, 0.5},
        {E::Dome, Dir(0, 1, 1), 0, 0.5, 0.75},
        {E::Dome, Dir(0, 1, -1), 0, 0.5, 0.75},
        {E::Dome, Dir(0, 1, 0), 90, 1.0, 0.5},
        {E::Cross, Dir(0, 1, 0), 0, 0.375, 0.5},
        {E::Cross, Dir(1, 0, 0), 0, 0.625, 0.5},
        {E::Cross, Dir(0, -1, 0), 0, 0.875, 0.5},
        {E::Cross, Dir(-1, 0, 0), 0, 0.125, 0.5},
        {E::Cross, Dir(0, 0, 1), 0, 0.375, 2.5 / 3},
        {E::Cross, Dir(0, 0, -1), 0, 0.375, 0.5 / 3},
        {E::Cross, Dir(1, 1, 0.5f), 0, 0.5, (1 + 0.75) / 3},
        {E::Cross, Dir(0.5f, -0.5f, 1), 0, (1 + 0.75) / 4, (2 + 0.75) / 3},
        {E::MirrorBall, Dir(0, -1, 0), 0, 0.5, 0.5},
        {E::MirrorBall, Dir(1, 0, 0), 0, 0.5 + 0.5 * r2, 0.5},
        {E::MirrorBall, Dir(0, 0, 1), 0, 0.5, 0.5 + 0.5 * r2},
        {E::MirrorBall, Dir(0, 1, 0), 0, 1.0, 0.5},
    };
    for (const Case& c : cases) {
        SettableShadeContext ctx;
        ctx.hit = HitType::ENVIRONMENT;
        ctx.ray.direction = c.direction;
        UvMapper m;
        m.enviroMode = c.mode;
        m.enviroRotation = c.rotationDeg * 0.0174532924f;
        // Clamp keeps an expected 1.0 as it is; Repeat would turn it into 0.
        m.wrapModeU = m.wrapModeV = Wrap::Clamp;
        const Pos got = m.computeUvw(ctx);
        EXPECT_NEAR(got.x, c.u, 1e-5) << int(c.mode) << " (" << c.direction.x << "," << c.direction.y << ","
                                      << c.direction.z << ")";
        EXPECT_NEAR(got.y, c.v, 1e-5) << int(c.mode) << " (" << c.direction.x << "," << c.direction.y << ","
                                      << c.direction.z << ")";
    }
}

TEST(UvMapper, ForceEnviroProjectsSurfacePointsAndEnvironmentLookupsAnyMode) {
    SettableShadeContext surface;
    surface.ray.direction = Dir(0, 1, 0);
    surface.mapCoords = {Pos(0.1f, 0.1f, 0)};
    UvMapper m;
    m.mode = UvMapper::Mode::ForceEnviro;
    expectNear(m.computeUvw(surface), 0.75, 0.5, 0, "forced on a surface");
    m.mode = UvMapper::Mode::World;
    // The copy keeps the ray direction, so the same coordinates are expected although the mode is
    // now World.
    SettableShadeContext miss = surface;
    miss.hit = HitType::ENVIRONMENT;
    expectNear(m.computeUvw(miss), 0.75, 0.5, 0, "a ray that left the scene");
    // Rotation by the environment rotation wraps around with Repeat.
    m.enviroRotation = float(DPI / 2);
    expectNear(m.computeUvw(miss), 0.5, 0.5, 0, "rotated");
    // Screen: the point's image position.
    m.enviroMode = UvMapper::EnviroMapping::Screen;
    // Pixel rows count from the top but v grows upwards: u = 80 / 320 and v = 1 - 50 / 200. The
    // rotation set above has no effect here.
    miss.hitpointPixel = {80, 50};
    miss.imageSize = {320, 200};
    expectNear(m.computeUvw(miss), 0.25, 0.75, 0, "screen");
}

TEST(UvMapper, FootprintFollowsTheTransformAndBlur) {
    SettableShadeContext ctx;
    ctx.derivatives = {{Pos(0.01f, 0, 0), Pos(0, 0.02f, 0.005f)}};
    UvMapper m;
    m.blur = 2.f;
    m.transform =
        UvMapper::computeTollanTransform(Dir(2, 3, 4), Dir(0.5f, 0.5f, 0), 0, Wrap::Repeat, Wrap::Repeat, false);
    // Scale and blur multiply the footprint and the offset does not: u is 0.01 * 2 * 2 and v is
    // 0.02 * 3 * 2.
    expectNear(m.computeDUvw(ctx), 0.04, 0.12, 0.04, "uvw");
    m.transform =
        UvMapper::computeTollanTransform(Dir(1, 1, 1), Dir(0, 0, 0), float(DPI / 2), Wrap::Repeat, Wrap::Repeat, false);
    m.blur = 1.f;
    // The quarter turn maps v onto negative u, yet the footprint stays positive because it is a
    // size.
    expectNear(m.computeDUvw(ctx), 0.02, 0.01, 0.005, "rotation swaps u and v");

    ctx.position = Pos(0, 0, 10);
    ctx.cameraPosition = Pos(0, 0, 0);
    ctx.pixelSize = 0.001f;
    m.mode = UvMapper::Mode::World;
    m.transform = AffineTm::scale(2, 3, 4);
    // World mode takes the pixel's size at the point, 10 * 0.001 = 0.01, and scales it by the
    // transform; the mesh derivatives set above are ignored.
    expectNear(m.computeDUvw(ctx), 0.02, 0.03, 0.04, "world", 1e-7);
    EXPECT_EQ(ctx.lastDistance, 10.f);
    m.mode = UvMapper::Mode::Local;
    ctx.worldToObject = AffineTm::scale(0.5f, 0.5f, 0.5f);
    // Local mode also applies worldToObject, which halves the world footprint.
    expectNear(m.computeDUvw(ctx), 0.01, 0.015, 0.02, "local", 1e-7);
    m.mode = UvMapper::Mode::ForceEnviro;
    expectNear(m.computeDUvw(ctx), 0, 0, 0, "environment");
}

} // namespace
