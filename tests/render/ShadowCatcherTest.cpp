#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/ShadowCatcher.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;

namespace {

// The light under a shadow is the ratio of the sums of all samples: samples that see one strong unblocked
// light and samples that see a weak blocked one darken by the blocked share of all the light, not by the
// mean of their own shares; the frame buffer's sum of what the samples add is that total.
TEST(ShadowCatcher, PixelsDarkenByTheRatioOfSums) {
    CatcherPixels pixels;
    pixels.allocate(2, 1);
    const Rgb plate(0.5f, 0.5f, 0.5f);
    Rgb sum(0, 0, 0);
    float opacity = 0;
    constexpr int N = 100;
    for (int pass = 0; pass < N; ++pass) {
        CatcherSample s;
        s.darkened = plate;
        s.amount = 1;
        // Every other sample: 10 units of light, all blocked; else 1 unit, none blocked.
        s.unshadowed = pass % 2 ? Rgb(1, 1, 1) : Rgb(10, 10, 10);
        s.shadowed = pass % 2 ? Rgb(1, 1, 1) : Rgb(0, 0, 0);
        Rgb d;
        float o = 0;
        pixels.resolve(0, 0, pass, &s, d, o);
        sum += d;
        opacity += o;
    }
    const float blocked = 1.f - 1.f / 11.f; // not 0.5, the mean of the samples' own shares
    EXPECT_NEAR(sum.x / N, plate.x * blocked, 1e-4f);
    EXPECT_NEAR(opacity / N, blocked, 1e-4f);

    // A new render starts the pixel's sums again at pass 0; a pixel that never meets a catcher adds nothing.
    CatcherSample lit;
    lit.darkened = plate;
    lit.shadowed = lit.unshadowed = Rgb(2, 2, 2);
    Rgb d;
    float o = 0;
    pixels.resolve(0, 0, 0, &lit, d, o);
    EXPECT_EQ(d, Rgb(0, 0, 0));
    EXPECT_EQ(o, 0.f);
    pixels.resolve(1, 0, 0, nullptr, d, o);
    EXPECT_EQ(d, Rgb(0, 0, 0));
}

TEST(ShadowCatcher, ShadowAmountsAndMissingLightStayInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Rgb none(0, 0, 0), some(1, 1, 1), blocked(0, 0, 0);
    struct Case {
        float amount;
        Rgb shadowed, unshadowed;
        float shadow;
    } cases[] = {
        {1.f, blocked, some, 1.f},      {0.5f, blocked, some, 0.5f},
        {2.5f, blocked, some, 1.f},     {-1.f, blocked, some, 0.f},
        {nan, blocked, some, 1.f},      {1.f, none, none, 0.f}, // no light at all: the plate shows
        {1.f, Rgb(2, 2, 2), some, 0.f},                         // more light than without shadows: no negative shadow
    };
    for (const Case& c : cases) {
        const Rgb s = catcherShadow(c.amount, c.shadowed, c.unshadowed);
        EXPECT_EQ(s.x, c.shadow) << c.amount;
        EXPECT_EQ(catcherOpacity(c.amount, c.shadowed, c.unshadowed), c.shadow) << c.amount;
    }
}

} // namespace
