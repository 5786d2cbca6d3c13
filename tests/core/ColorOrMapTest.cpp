/*
 * Checks the values a ColorOrMap derives from a constant colour and what it returns once a map is
 * attached. The first test pins the colour matrix to the table REC2020, and the second uses that
 * same table to work out the wide colours it expects. The later tests attach a scripted map with
 * known colour, mono, alpha and bump, so each blended result can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Brivel/Color.h"
#include "HalvetCore/ColorOrMap.h"
#include "support/ScriptedMap.h"
#include "support/SettableShadeContext.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

// Rec.709 -> Rec.2020, linear, from the primaries' chromaticities (independent of the constant).
constexpr double REC2020[3][3] = {
    {0.627404, 0.329283, 0.043313}, {0.069097, 0.919540, 0.011362}, {0.016391, 0.088013, 0.895595}};

TEST(ColorOrMap, WideGamutConstantIsRec709ToRec2020) {
    for (int i = 0; i < 3; ++i) {
        double sum = 0;
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(TM_LIN_RGB_TO_LIN_WIDE_RGB.m[i][j], REC2020[i][j], 2e-5) << i << "," << j;
            sum += TM_LIN_RGB_TO_LIN_WIDE_RGB.m[i][j];
        }
        EXPECT_NEAR(sum, 1.0, 1e-5) << "white must stay white, row " << i;
        EXPECT_EQ(TM_LIN_RGB_TO_LIN_WIDE_RGB.m[i][3], 0.f) << "black must stay black";
    }
}

TEST(ColorOrMap, DerivedFieldsForATableOfColours) {
    const Rgb colours[] = {Rgb(0, 0, 0), Rgb(0.5f, 0.5f, 0.5f), Rgb(3, 3, 3),          Rgb(-1, -1, -1),
                           Rgb(1, 0, 0), Rgb(0, 0, 1),          Rgb(0.2f, 0.4f, 0.6f), Rgb(0, 1, 0)};
    const double weights[3] = {1.08869147, 0.979384661, 0.746475697};
    for (const Rgb& c : colours) {
        const ColorOrMap v(c);
        SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.z);
        // Worked out in double as an independent reference: (0.2, 0.4, 0.6) gives 0.4, while (3,
        // 3, 3) gives 3 and only clampedMono stops at 1.
        const double mean = (double(c.x) + c.y + c.z) / 3.0;
        EXPECT_NEAR(v.mono, mean, 1e-6);
        EXPECT_NEAR(v.clampedMono, std::clamp(mean, 0.0, 1.0), 1e-6);
        EXPECT_FALSE(v.hasMap());
        EXPECT_EQ(v.color, c);
        for (int i = 0; i < 3; ++i) {
            const double w = REC2020[i][0] * c.x + REC2020[i][1] * c.y + REC2020[i][2] * c.z;
            // The wide colour is cut off only below zero, so (3, 3, 3) stays near 3 in each lane,
            // while the weighted one is also held at 1.
            EXPECT_NEAR(v.wideColor[i], std::max(0.0, w), 1e-4) << "lane " << i;
            EXPECT_NEAR(v.weightedWideColor[i], std::clamp(w * weights[i], 0.0, 1.0), 1e-4) << "lane " << i;
        }
    }
    // Edges the derived values must get exactly right.
    EXPECT_EQ(ColorOrMap(Rgb(0.5f, 0.5f, 0.5f)).mono, 0.5f);
    EXPECT_EQ(ColorOrMap(Rgb(3, 3, 3)).clampedMono, 1.f);
    const ColorOrMap negative(Rgb(-1, -1, -1));
    EXPECT_EQ(negative.clampedMono, 0.f);
    EXPECT_EQ(negative.wideColor, Rgb(0, 0, 0));
    EXPECT_EQ(negative.weightedWideColor, Rgb(0, 0, 0));
    // A pure primary maps partly into the other wide lanes, and pure blue stays below the weight clamp.
    EXPECT_GT(ColorOrMap(Rgb(1, 0, 0)).wideColor.y, 0.05f);
    const ColorOrMap dflt;
    EXPECT_EQ(dflt.color, Rgb(0, 0, 0));
    EXPECT_EQ(dflt.mono, 0.f);
    EXPECT_EQ(dflt.wideColor, Rgb(0, 0, 0));
}

TEST(ColorOrMap, EvaluationBlendsTheMapOverTheConstantByItsAlpha) {
    SettableShadeContext ctx;
    const Rgb constant(0.2f, 0.4f, 0.6f);
    // At alpha 0.25 the red lane is 0.25 * 1 + 0.75 * 0.2 = 0.4 and mono is 0.25 * 0.9 + 0.75 *
    // 0.4 = 0.525. The map's mono of 0.9 differs from the mean of its colour, 0.5, so a mono taken
    // from the colour would fail.
    struct Case {
        float alpha;
        Rgb expected;
        float expectedMono;
    } cases[] = {
        {0.f, constant, 0.4f},
        {1.f, Rgb(1, 0.5f, 0), 0.9f},
        {0.25f, Rgb(0.25f * 1 + 0.75f * 0.2f, 0.25f * 0.5f + 0.75f * 0.4f, 0.75f * 0.6f), 0.25f * 0.9f + 0.75f * 0.4f},
    };
    for (const Case& c : cases) {
        auto map = makeSharedPtr<TestSupport::ScriptedMap>(Rgb(1, 0.5f, 0), 0.9f, c.alpha, Dir(0.1f, 0.2f, 0.3f));
        const ColorOrMap value(map, constant);
        const Rgb got = value.evalColor(ctx, nullptr);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << "alpha " << c.alpha << " lane " << i;
        EXPECT_NEAR(value.evalMono(ctx, nullptr), c.expectedMono, 1e-6) << "alpha " << c.alpha;
        // The bump is the map's own, never blended with anything.
        EXPECT_EQ(value.evalBump(ctx, nullptr), Dir(0.1f, 0.2f, 0.3f)) << "alpha " << c.alpha;
    }
    // Without a map the constant comes back as it is, mono is its mean and the bump is zero.
    const ColorOrMap plain(constant);
    EXPECT_EQ(plain.evalColor(ctx, nullptr), constant);
    EXPECT_NEAR(plain.evalMono(ctx, nullptr), 0.4f, 1e-6);
    EXPECT_EQ(plain.evalBump(ctx, nullptr), Dir(0, 0, 0));
}

TEST(ColorOrMap, CopiesShareTheMapNode) {
    SettableShadeContext ctx;
    auto map = makeSharedPtr<TestSupport::ScriptedMap>(Rgb(1, 1, 1), 1.f, 1.f);
    const ColorOrMap a(map, Rgb(0, 0, 0));
    const ColorOrMap b = a;
    // One evaluation through each copy must leave the shared node's counter at 2; a copy that
    // cloned its map would leave it at 1.
    a.evalColor(ctx, nullptr);
    b.evalColor(ctx, nullptr);
    EXPECT_EQ(b.map.get(), map.get());
    EXPECT_EQ(map->evaluations.load(), 2);
    EXPECT_EQ(a, b);
}

} // namespace
