#include "render/IesProfile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Brivel;
using namespace Brivel::Halvet::Render;

namespace {

/// A type C profile: bright straight down, a fifth of it sideways, nothing upwards; in the
/// 0..90 quadrant the side towards +x (horizontal 0) is twice as bright as towards +y (90)
/// away from the axis.
SharedPtr<const IesLight> downlight() {
    auto l = makeSharedPtr<IesLight>();
    l->verticalAngles = {0, 45, 90, 135, 180};
    l->horizontalAngles = {0, 90};
    l->candela = {200, 160, 40, 0, 0, /* 90: */ 200, 80, 20, 0, 0};
    return l;
}

AffineTm rotationX(float degrees) {
    const float a = degrees * DEG_TO_RAD;
    AffineTm t;
    t.m[1][1] = std::cos(a), t.m[1][2] = -std::sin(a);
    t.m[2][1] = std::sin(a), t.m[2][2] = std::cos(a);
    return t;
}

} // namespace

TEST(IesProfileTest, IntensityByDirectionAndOrientation) {
    struct Case {
        float rotation; // of the profile about x, degrees
        Dir direction;
        float factor;
    };
    const float s = std::sqrt(0.5f);
    for (const Case c : {Case{0, Dir(0, 0, -1), 1.f}, Case{0, Dir(0, 0, -3), 1.f}, Case{0, Dir(1, 0, 0), 0.2f},
                         Case{0, Dir(0, 1, 0), 0.1f}, Case{0, Dir(-1, 0, 0), 0.2f}, Case{0, Dir(0, 0, 1), 0.f},
                         Case{0, Dir(s, 0, -s), 0.8f}, Case{0, Dir(0, -s, -s), 0.4f}, Case{0, Dir(0, 0, 0), 0.f},
                         // Turned a quarter about x, the profile shines along +y.
                         Case{90, Dir(0, 1, 0), 1.f}, Case{90, Dir(0, 0, -1), 0.1f}, Case{90, Dir(0, -1, 0), 0.f}}) {
        SCOPED_TRACE(testing::Message() << c.rotation << ": " << c.direction.x << " " << c.direction.y << " "
                                        << c.direction.z);
        EXPECT_NEAR(IesProfile(downlight(), rotationX(c.rotation), Dir(0, 0, 0), false).factor(c.direction), c.factor,
                    1e-4f);
    }
    EXPECT_EQ(IesProfile().factor(Dir(0, 0, 1)), 1.f);
    // A profile without light gives none.
    auto dark = makeSharedPtr<IesLight>(*downlight());
    for (float& v : dark->candela) v = 0;
    EXPECT_EQ(IesProfile(dark, AffineTm(), Dir(0, 0, 0), false).factor(Dir(0, 0, -1)), 0.f);
}

TEST(IesProfileTest, SharpnessAndOffsetPlaceTheCentre) {
    const Pos receiver(0, 0, -10);
    const Pos left(-1, 0, 0), right(1, 0, 0);
    // Each emitting point carries the profile: the receiver lies a little off its axis from either side.
    const IesProfile soft(downlight(), AffineTm(), Dir(0, 0, 0), false);
    EXPECT_LT(soft.factor(soft.direction(left, receiver)), 0.99f);
    EXPECT_EQ(toPos(soft.direction(right, receiver)), receiver - right);
    // Sharp: one centre at the object's origin, straight above the receiver, for every point.
    const IesProfile sharp(downlight(), AffineTm(), Dir(0, 0, 0), true);
    EXPECT_NEAR(sharp.factor(sharp.direction(left, receiver)), 1.f, 1e-6f);
    EXPECT_NEAR(sharp.factor(sharp.direction(right, receiver)), 1.f, 1e-6f);
    // The offset moves the centre: below the receiver it lights nothing upwards.
    const IesProfile below(downlight(), AffineTm(), Dir(0, 0, -20), true);
    EXPECT_EQ(below.factor(below.direction(left, receiver)), 0.f);
    const IesProfile shifted(downlight(), AffineTm(), Dir(1, 0, 0), false);
    EXPECT_NEAR(shifted.factor(shifted.direction(left, receiver)), 1.f, 1e-6f);
}
