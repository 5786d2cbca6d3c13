#include "render/Lens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Brivel;
using namespace Brivel::Halvet::Render;

namespace {

Stack<Vec2> samplesOf(const Aperture& aperture, int n = 20000) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.f, 0.99999994f);
    Stack<Vec2> out;
    for (int i = 0; i < n; ++i) out.push_back(aperture.sample({u(rng), u(rng)}));
    return out;
}

/// True when p lies inside the regular polygon with that many corners, the first at the top turned
/// counter-clockwise by the rotation, scaled by `scale`.
bool insidePolygon(Vec2 p, int blades, float rotationDeg, float scale = 1.f) {
    const float inner = std::cos(PI / float(blades)) * scale;
    for (int k = 0; k < blades; ++k) {
        const float mid = PI / 2.f + rotationDeg * DEG_TO_RAD + 2.f * PI * (float(k) + 0.5f) / float(blades);
        if (p.x * std::cos(mid) + p.y * std::sin(mid) > inner + 1e-5f) return false;
    }
    return true;
}

float meanRadius(const Stack<Vec2>& s) {
    double sum = 0;
    for (const Vec2& p : s) sum += std::sqrt(p.x * p.x + p.y * p.y);
    return float(sum / double(s.size()));
}

} // namespace

TEST(LensTest, BladedApertureIsAnEvenlySampledRotatedPolygon) {
    struct Case {
        int blades;
        float rotation;
    };
    for (const Case c : {Case{3, 0.f}, Case{5, 20.f}, Case{6, -45.f}, Case{8, 400.f}}) {
        SCOPED_TRACE(testing::Message() << c.blades << " blades, " << c.rotation);
        const Aperture aperture = Aperture::polygon(c.blades, c.rotation);
        ASSERT_EQ(aperture.shape(), Aperture::Shape::Polygon);
        const Stack<Vec2> s = samplesOf(aperture);
        int inInnerHalf = 0;
        float reachFirstCorner = 0;
        const float corner = PI / 2.f + c.rotation * DEG_TO_RAD;
        for (const Vec2& p : s) {
            ASSERT_TRUE(insidePolygon(p, c.blades, c.rotation)) << p.x << ", " << p.y;
            inInnerHalf += insidePolygon(p, c.blades, c.rotation, 0.5f);
            reachFirstCorner = std::max(reachFirstCorner, p.x * std::cos(corner) + p.y * std::sin(corner));
        }
        // The polygon scaled by one half holds a quarter of the area, and so of the samples.
        EXPECT_NEAR(float(inInnerHalf) / float(s.size()), 0.25f, 0.015f);
        EXPECT_GT(reachFirstCorner, 0.97f);
    }
    // A triangle turned half a turn points down.
    float top = -1, bottom = 1;
    for (const Vec2& p : samplesOf(Aperture::polygon(3, 180.f)))
        top = std::max(top, p.y), bottom = std::min(bottom, p.y);
    EXPECT_NEAR(top, 0.5f, 0.02f);
    EXPECT_NEAR(bottom, -1.f, 0.03f);
    EXPECT_EQ(Aperture::polygon(2, 0).shape(), Aperture::Shape::Round);
}

TEST(LensTest, ImageApertureFollowsTheImagesBrightness) {
    // 4 x 2 cells, rows from the top: only the top right cell (weight 1) and the bottom left (weight 3) are lit.
    const Stack<float> cells{0, 0, 0, 1, 3, 0, 0, 0};
    const Aperture aperture = Aperture::image(4, 2, cells);
    ASSERT_EQ(aperture.shape(), Aperture::Shape::Image);
    int topRight = 0, bottomLeft = 0;
    const Stack<Vec2> s = samplesOf(aperture);
    for (const Vec2& p : s) {
        // The image keeps its aspect: x spans [-1, 1], y [-0.5, 0.5].
        if (p.x >= 0.5f && p.x <= 1.f && p.y >= 0.f && p.y <= 0.5f)
            ++topRight;
        else if (p.x >= -1.f && p.x <= -0.5f && p.y >= -0.5f && p.y <= 0.f)
            ++bottomLeft;
        else
            ADD_FAILURE() << "sample on a dark cell: " << p.x << ", " << p.y;
    }
    EXPECT_NEAR(float(bottomLeft) / float(s.size()), 0.75f, 0.015f);
    for (const Stack<float>& dark :
         {Stack<float>(8, 0.f), Stack<float>{0, 0, 0, -1, 0, 0, 0, std::nanf("")}, Stack<float>(3, 1.f)})
        EXPECT_EQ(Aperture::image(4, 2, dark).shape(), Aperture::Shape::Round);
}

TEST(LensTest, CenterBiasAndAnamorphicSqueezeReshapeTheSamples) {
    // Even sampling of the disk has mean radius 2/3; the bias moves it out or in.
    EXPECT_NEAR(meanRadius(samplesOf(Aperture())), 2.f / 3.f, 0.01f);
    const float in = meanRadius(samplesOf(Aperture().withCenterBias(-1))),
                out = meanRadius(samplesOf(Aperture().withCenterBias(1)));
    EXPECT_LT(in, 0.45f);
    EXPECT_GT(out, 0.85f);
    for (const Vec2& p : samplesOf(Aperture::polygon(5, 10).withCenterBias(1), 4000))
        ASSERT_TRUE(insidePolygon(p, 5, 10));

    // A squeeze of 1 makes the aperture twice as tall as it is wide with the same area.
    float maxX = 0, maxY = 0;
    for (const Vec2& p : samplesOf(Aperture().withAnamorphic(1)))
        maxX = std::max(maxX, std::fabs(p.x)), maxY = std::max(maxY, std::fabs(p.y));
    EXPECT_NEAR(maxY / maxX, 2.f, 0.02f);
    EXPECT_NEAR(maxX * maxY, 1.f, 0.02f);
    for (const float neutral : {0.f, std::nanf("")}) {
        const Stack<Vec2> a = samplesOf(Aperture().withAnamorphic(neutral).withCenterBias(neutral), 100);
        const Stack<Vec2> b = samplesOf(Aperture(), 100);
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]);
    }
}

TEST(LensTest, VignettingDarkensTowardsTheCorners) {
    struct Case {
        float amount;
        Vec2 uv;
        float expected;
    };
    const float aspect = 1.5f;
    for (const Case c : {Case{0.f, {0, 0}, 1.f}, Case{1.f, {0.5f, 0.5f}, 1.f}, Case{1.f, {0, 0}, 0.25f},
                         Case{1.f, {1, 1}, 0.25f}, Case{0.5f, {1, 0}, 0.625f}, Case{4.f, {0, 1}, 0.25f},
                         Case{-1.f, {0, 0}, 1.f}, Case{std::nanf(""), {0, 0}, 1.f},
                         // Halfway along the half-diagonal: tan^2 = 1/4, cos^4 = 0.64.
                         Case{1.f, {0.25f, 0.25f}, 0.64f}}) {
        SCOPED_TRACE(testing::Message() << c.amount << " at " << c.uv.x << ", " << c.uv.y);
        EXPECT_NEAR(vignetting(c.amount, c.uv, aspect), c.expected, 1e-5f);
    }
    float last = 2;
    for (float u = 0.5f; u <= 1.f; u += 0.05f) {
        const float v = vignetting(1, {u, 0.5f}, aspect);
        EXPECT_LT(v, last + 1e-7f);
        last = v;
    }
}

TEST(LensTest, CubicDistortionMovesPositionsAlongTheirRadius) {
    const float aspect = 2.f;
    struct Case {
        float amount;
        Vec2 uv;
        Vec2 expected;
    };
    for (const Case c : {Case{0.5f, {0.5f, 0.5f}, {0.5f, 0.5f}}, Case{0.f, {0.1f, 0.7f}, {0.1f, 0.7f}},
                         Case{std::nanf(""), {0.1f, 0.7f}, {0.1f, 0.7f}},
                         // A corner is at radius 1: it moves to 1 + amount.
                         Case{0.5f, {1.f, 1.f}, {1.25f, 1.25f}}, Case{-0.2f, {0.f, 0.f}, {0.1f, 0.1f}},
                         // Half way to the right edge: r^2 = 0.25 / (1 + 1/4) = 0.2.
                         Case{1.f, {0.75f, 0.5f}, {0.5f + 0.25f * 1.2f, 0.5f}}}) {
        SCOPED_TRACE(testing::Message() << c.amount << " at " << c.uv.x << ", " << c.uv.y);
        const Vec2 d = cubicDistortion(c.uv, c.amount, aspect);
        EXPECT_NEAR(d.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(d.y, c.expected.y, 1e-5f);
    }
}

TEST(LensTest, DistortionMapGivesThePositionEachCellShows) {
    // 4 x 2 cells holding the identity (red = u, green = v from the bottom) at the cell centres.
    Stack<Vec2> identity, mirrored;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const Vec2 st{(float(x) + 0.5f) / 4.f, 1.f - (float(y) + 0.5f) / 2.f};
            identity.push_back(st);
            mirrored.push_back({1.f - st.x, st.y});
        }
    const DistortionMap id(4, 2, identity), mirror(4, 2, mirrored);
    for (const Vec2 uv : {Vec2{0.125f, 0.25f}, Vec2{0.3f, 0.6f}, Vec2{0.5f, 0.5f}, Vec2{0.875f, 0.75f}}) {
        SCOPED_TRACE(testing::Message() << uv.x << ", " << uv.y);
        EXPECT_NEAR(id.lookup(uv).x, uv.x, 1e-5f);
        EXPECT_NEAR(id.lookup(uv).y, uv.y, 1e-5f);
        EXPECT_NEAR(mirror.lookup(uv).x, 1.f - uv.x, 1e-5f);
        EXPECT_NEAR(mirror.lookup(uv).y, uv.y, 1e-5f);
    }
    // Outside the cell centres the border cells hold.
    EXPECT_NEAR(id.lookup({0.f, 0.f}).x, 0.125f, 1e-5f);
    EXPECT_NEAR(id.lookup({0.f, 0.f}).y, 0.25f, 1e-5f);
    // A map of the wrong size is no map.
    EXPECT_TRUE(DistortionMap(4, 3, identity).empty());
    EXPECT_EQ(DistortionMap(4, 3, identity).lookup({0.3f, 0.4f}), (Vec2{0.3f, 0.4f}));
}
