/*
 * Reads small XML map definitions and checks what the resulting maps evaluate to, or which error
 * stops the reading. Most tests build a table of cases and hand it to expectCases for good input
 * or expectFailures for bad input; both helpers wrap the map text in a definition called "m" and
 * read it in a new MtlRun. Scripted leaf maps with known colour, mono, alpha and bump stand in for
 * real inputs, so the expected numbers can be worked out by hand. Two tests leave the tables: one
 * counts evaluations of the leaves, and the last compares evaluations on eight threads with
 * results computed beforehand on one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <thread>
#include <vector>

#include "HalvetCore/MtlData.h"
#include "support/MtlFixture.h"
#include "support/SettableShadeContext.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace halvet_test;

namespace {

/// Scripted maps every case may reference: "opaque", "clear", "quarter" and "tinted".
void addScriptedMaps(MtlRun& run) {
    // The arguments after the name are colour, mono, alpha and bump. Mono is deliberately not the
    // mean of the colour: here it is 0.6 while the mean is 1.75 / 3, about 0.583. An expected
    // value therefore shows whether a map asked its child for mono or averaged the child's colour.
    // Changing any of these numbers shifts expectations throughout the tables below.
    run.addScripted("opaque", Rgb(0.5f, 0.25f, 1.f), 0.6f, 1.f, Dir(1, 2, 3));
    // Alpha 0 makes this map vanish wherever it is blended over a constant, while its colour, mono
    // and bump stay non-zero. That separates maps that blend their child from maps that take it
    // raw.
    run.addScripted("clear", Rgb(1, 1, 1), 1.f, 0.f, Dir(0.5f, 0.5f, 0.5f));
    // With white and mono 1 at alpha 0.25, blending over black gives 0.25 in colour and mono
    // alike. Many cases use that as a convenient weight or position.
    run.addScripted("quarter", Rgb(1, 1, 1), 1.f, 0.25f, Dir(0.1f, 0.2f, 0.3f));
    run.addScripted("tinted", Rgb(0.2f, 0.4f, 0.6f), 0.7f, 0.5f, Dir(0, 0, 1));
}

// The name must belong to a map known to the run that reads the text, such as one from
// addScriptedMaps. It goes into the XML unescaped.
std::string ref(const char* name) { return std::string("<map class='reference'>") + name + "</map>"; }

/// A map element and what it evaluates to.
struct MapCase {
    // Printed with every failed check, since the loop over the table would otherwise not tell
    // which case went wrong.
    const char* what;
    std::string map;
    // Compared lane by lane for the first three lanes, with the tolerance of expectNear.
    Rgb color;
    float alpha;
    // Expected result of evalMono, checked on its own because it need not be the mean of the
    // colour above; see the mix cases.
    float mono;
    // The alpha that evalMono reports, which can differ from the one of evalColor: a channel map
    // over "tinted" gives 0.5 with the colour and 1 with the mono.
    float monoAlpha;
    Dir bump;
    // The default lets a case omit this last value and hit the front side.
    bool backside = false;
};

// The tolerance is absolute, 1e-5, up to magnitude 1 and relative above it: an expected 52.75 may
// be off by about 0.0005. Only three lanes are compared, so a wrong fourth lane passes here; the
// Fresnel test looks at that lane separately.
void expectNear(const Vec4& got, const Vec4& want, const char* what, const char* label) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5f * std::max(1.f, std::fabs(want[i])))
            << what << ": " << label << " lane " << i;
}

/// Reads each case's map as the definition "m" (beside the scripted maps) and evaluates it at a surface
/// point whose colour mapping halves what it undoes (colorScale 2).
void expectCases(std::span<const MapCase> cases) {
    for (const MapCase& c : cases) {
        // A new run per case keeps definitions from one case out of the next, so the name "m" can
        // be used again.
        MtlRun run;
        addScriptedMaps(run);
        // readDefs returns the error text, empty on success. ASSERT leaves this function at once,
        // because the map fetched below would not exist; the remaining cases of the table are then
        // not run. It also requires the function to return void.
        ASSERT_EQ(run.readDefs("<mapDefinition name='m'>" + c.map + "</mapDefinition>"), "") << c.what;
        const IMap& map = *run.map("m").map;
        SettableShadeContext ctx;
        // Only maps that remove tone mapping react to this. A tone map over the constant 3 gives
        // 1.5 with removeToneMapping and stays at 3 without it.
        ctx.colorScale = 2.f;
        ctx.backside = c.backside;
        // No case expects -1, so an evaluation that forgets to write its alpha fails the checks
        // below instead of passing on a leftover value.
        float alpha = -1.f, monoAlpha = -1.f;
        // Must come before the check of alpha, which this call fills in.
        expectNear(map.evalColor(ctx, nullptr, alpha), c.color, c.what, "colour");
        EXPECT_FLOAT_EQ(alpha, c.alpha) << c.what;
        EXPECT_NEAR(map.evalMono(ctx, nullptr, monoAlpha), c.mono, 1e-5f) << c.what;
        EXPECT_FLOAT_EQ(monoAlpha, c.monoAlpha) << c.what;
        expectNear(map.evalBump(ctx, nullptr), c.bump, c.what, "bump");
    }
}

// Expected wherever no map supplies a bump, as with plain constants, and for the map classes that
// drop their child's bump.
const Dir NO_BUMP(0, 0, 0);

/// A failing library and the start of its message, raised at the element named.
struct BadCase {
    const char* what;
    std::string map;
    // Only the start is compared, so a case may stop before the rest of a long message, such as
    // the end of a list of allowed values.
    std::string message;
    // Name of the XML element the message must blame, which is often a nested one and not the map
    // itself.
    const char* element;
};

// Uses EXPECT throughout, so one wrong message does not hide the cases after it.
void expectFailures(std::span<const BadCase> cases) {
    for (const BadCase& c : cases) {
        MtlRun run;
        addScriptedMaps(run);
        const std::string got = run.readDefs("<mapDefinition name='m'>" + c.map + "</mapDefinition>");
        // The message is matched as a prefix because the place of the error follows it; the next
        // check looks for that place anywhere in the text.
        EXPECT_TRUE(startsWith(got, c.message)) << c.what << "\n got: " << got << "\nwant: " << c.message;
        EXPECT_NE(got.find(std::string(", element '") + c.element + "'"), std::string::npos) << c.what << ": " << got;
        // A definition that failed to read must leave no entry behind, not even a half-built map.
        EXPECT_FALSE(run.maps.contains("m")) << c.what;
    }
}

} // namespace

TEST(ToneMap, StepsRunInOrder) {
    const std::string child = "<child>0.2 0.4 0.6</child>";
    // The multiplier acts before the offset: 0.2 0.4 0.6 becomes 0.4 0.8 1.2 and then -0.6 -0.2
    // 0.2. The mix of signs is what makes the order of abs, invert and clamp visible in the cases
    // below.
    const std::string shifted = child + "<multiplier>2 2 2</multiplier><offset>-1 -1 -1</offset>";
    // Order pinned here: multiplier, offset, invert, abs, clamp, unmapping. From -0.6 -0.2 0.2,
    // invert gives 1.6 1.2 0.8; taking abs first would give 0.4 0.8 0.8. Mono is the mean of the
    // finished colour, so abs yields 1 / 3 and not the 0.2 that abs of the mean would give. Bump
    // is the child's bump times the mean multiplier, (1 + 2 + 3) / 3 = 2, untouched by offset,
    // invert and the child's alpha.
    const MapCase cases[] = {
        {"child alone", "<map class='toneMap'>" + child + "</map>", Rgb(0.2f, 0.4f, 0.6f), 1, 0.4f, 1, NO_BUMP},
        {"multiplier and offset", "<map class='toneMap'>" + shifted + "</map>", Rgb(-0.6f, -0.2f, 0.2f), 1, -0.2f, 1,
         NO_BUMP},
        {"abs", "<map class='toneMap'>" + shifted + "<abs>true</abs></map>", Rgb(0.6f, 0.2f, 0.2f), 1, 1.f / 3, 1,
         NO_BUMP},
        {"invert before abs", "<map class='toneMap'>" + shifted + "<abs>1</abs><invert>TRUE</invert></map>",
         Rgb(1.6f, 1.2f, 0.8f), 1, 1.2f, 1, NO_BUMP},
        {"clamp after both",
         "<map class='toneMap'>" + shifted + "<clamp>true</clamp><abs>true</abs><invert>true</invert></map>",
         Rgb(1, 1, 0.8f), 1, 2.8f / 3, 1, NO_BUMP},
        {"unmapping last, after the clamp",
         "<map class='toneMap'><child>3</child><clamp>true</clamp><removeToneMapping>true</removeToneMapping></map>",
         Rgb(0.5f, 0.5f, 0.5f), 1, 0.5f, 1, NO_BUMP},
        {"unmapping without clamp",
         "<map class='toneMap'><child>3</child><removeToneMapping>true</removeToneMapping></map>",
         Rgb(1.5f, 1.5f, 1.5f), 1, 1.5f, 1, NO_BUMP},
        {"alpha is the multiplier, the child's alpha blends",
         "<map class='toneMap'><child>0.2 0.4 0.6" + ref("clear") +
             "</child><alphaMultiplier>0.5</alphaMultiplier></map>",
         Rgb(0.2f, 0.4f, 0.6f), 0.5f, 0.4f, 0.5f, Dir(0.5f, 0.5f, 0.5f)},
        {"alpha is not clamped", "<map class='toneMap'><child>1</child><alphaMultiplier>2</alphaMultiplier></map>",
         Rgb(1, 1, 1), 2, 1, 2, NO_BUMP},
        {"child blended over its constant before the multiplier",
         "<map class='toneMap'><child>" + ref("quarter") + "</child><multiplier>2 2 2</multiplier></map>",
         Rgb(0.5f, 0.5f, 0.5f), 1, 0.5f, 1, Dir(0.2f, 0.4f, 0.6f)},
        {"bump times the multiplier's mean",
         "<map class='toneMap'><child>" + ref("opaque") +
             "</child><multiplier>1 2 3</multiplier>"
             "<offset>5 5 5</offset><invert>true</invert></map>",
         Rgb(-4.5f, -4.5f, -7.f), 1, -16.f / 3, 1, Dir(2, 4, 6)},
        {"unreadable values keep their defaults",
         "<map class='toneMap'><child>3</child><alphaMultiplier>1.7x</alphaMultiplier>"
         "<multiplier>2 2</multiplier><offset>1 1 1 1</offset><clamp>yes</clamp></map>",
         Rgb(3, 3, 3), 1, 3, 1, NO_BUMP},
    };
    // The cases hold their own strings, so the span passed here stays valid for the whole call.
    expectCases(cases);
}

TEST(FrontBackMap, SideOfTheHitPicksTheInput) {
    const std::string plain = "<map class='frontBack'><front>1 0 0</front><back>0 0 1</back></map>";
    // The back element has no constant beside its map, so the map blends over black: 1 * 0.25 + 0
    // * 0.75 = 0.25. The bump comes from the chosen side alone and is not scaled by that alpha.
    const std::string mapped = "<map class='frontBack'><front>1 0 0</front><back>" + ref("quarter") + "</back></map>";
    const MapCase cases[] = {
        {"front", plain, Rgb(1, 0, 0), 1, 1.f / 3, 1, NO_BUMP},
        {"back", plain, Rgb(0, 0, 1), 1, 1.f / 3, 1, NO_BUMP, true},
        {"back with a map over black", mapped, Rgb(0.25f, 0.25f, 0.25f), 1, 0.25f, 1, Dir(0.1f, 0.2f, 0.3f), true},
        {"front without a map has no bump", mapped, Rgb(1, 0, 0), 1, 1.f / 3, 1, NO_BUMP},
    };
    expectCases(cases);
}

TEST(FresnelMap, ChildsClampedMonoIsTheCosine) {
    // Both arguments are element text, so the child may be a constant or a reference and the index
    // may be malformed on purpose.
    auto fresnel = [](const std::string& child, const std::string& ior) {
        return "<map class='fresnel'><child>" + child + "</child><ior>" + ior + "</ior></map>";
    };
    // Reflectance of glass 1.52: 0.04258 head on, 0.06755 at cosine 0.6, 0.13607 at 0.4, 0.26783 at 0.25, 1 grazing.
    const float HEAD_ON = 0.04258f, AT_04 = 0.136072f;
    // Head on, the factor is ((n - 1) / (n + 1)) squared: 0.52 / 2.52 squared is 0.04258 for 1.52,
    // and both 2 and 0.5 give 1 / 9. At index 0.5 and cosine 0.5 the sine 0.866 doubles to more
    // than 1, hence total reflection. The "opaque" child counts by its mono 0.6, not by its colour
    // mean 0.583. An index that is unreadable, zero, negative, NaN or infinite falls back to 1.52
    // without an error.
    const MapCase cases[] = {
        {"head on", fresnel("1", "1.52"), Rgb(HEAD_ON), 1, HEAD_ON, 1, NO_BUMP},
        {"above 1 clamps", fresnel("1.7", "1.52"), Rgb(HEAD_ON), 1, HEAD_ON, 1, NO_BUMP},
        {"below 0 clamps", fresnel("-0.3", "1.52"), Rgb(1), 1, 1, 1, NO_BUMP},
        {"colour child by its mean", fresnel("0.2 0.4 0.6", "1.52"), Rgb(AT_04), 1, AT_04, 1, NO_BUMP},
        {"map child by its blended mono", fresnel(ref("quarter"), "1.52"), Rgb(0.267826f), 1, 0.267826f, 1, NO_BUMP},
        {"no bump from a bumpy child", fresnel(ref("opaque"), "1.52"), Rgb(0.0675537f), 1, 0.0675537f, 1, NO_BUMP},
        {"other index", fresnel("1", "2"), Rgb(1.f / 9), 1, 1.f / 9, 1, NO_BUMP},
        {"index below 1 reflects totally beyond its critical angle", fresnel("0.5", "0.5"), Rgb(1), 1, 1, 1, NO_BUMP},
        {"index below 1 head on", fresnel("1", "0.5"), Rgb(1.f / 9), 1, 1.f / 9, 1, NO_BUMP},
        {"unreadable index", fresnel("1", "1.7x"), Rgb(HEAD_ON), 1, HEAD_ON, 1, NO_BUMP},
        {"zero index", fresnel("1", "0"), Rgb(HEAD_ON), 1, HEAD_ON, 1, NO_BUMP},
        {"negative index", fresnel("1", "-1.5"), Rgb(HEAD_ON), 1, HEAD_ON, 1, NO_BUMP},
        {"NaN index", fresnel("1", "nan"), Rgb(HEAD_ON), 1, HEAD_ON, 1, NO_BUMP},
        {"infinite index", fresnel("0.4", "inf"), Rgb(AT_04), 1, AT_04, 1, NO_BUMP},
    };
    expectCases(cases);
    MtlRun run;
    ASSERT_EQ(run.readDefs("<mapDefinition name='m'>" + fresnel("1", "1.52") + "</mapDefinition>"), "");
    SettableShadeContext ctx;
    float alpha = 0;
    // Checked apart from the table because expectNear stops at the third lane.
    EXPECT_FLOAT_EQ(run.map("m").map->evalColor(ctx, nullptr, alpha).w, HEAD_ON) << "all four lanes hold the factor";
}

TEST(ChannelMap, OutputsPickChannelsOfTheRawChild) {
    // Omitting the sources leaves every output at its default channel.
    auto channel = [](const std::string& child, const std::string& sources = "") {
        return "<map class='channel'><child>" + child + "</child>" + sources + "</map>";
    };
    // "tinted" reports (0.2, 0.4, 0.6) with alpha 0.5; its constant (1, 0, 0) plays no part.
    const std::string tinted = "1 0 0" + ref("tinted");
    // Raw means that the child's alpha never weights its colour: "clear" still yields white
    // although its alpha is 0. Mono is picked from the child and not from the rearranged output:
    // with red taken from alpha, 0.1 0.2 0.3 turns into 1 0.2 0.3, yet mono stays at 0.2. By
    // default it is the mean of the child's colour, 0.4 for "tinted", whose own mono of 0.7 is not
    // used. Bump passes through whatever the sources say.
    const MapCase cases[] = {
        {"defaults pass colour and alpha", channel(tinted), Rgb(0.2f, 0.4f, 0.6f), 0.5f, 0.4f, 1, Dir(0, 0, 1)},
        {"red and blue swapped", channel(tinted, "<rSource>B</rSource><gSource>G</gSource><bSource>R</bSource>"),
         Rgb(0.6f, 0.4f, 0.2f), 0.5f, 0.4f, 1, Dir(0, 0, 1)},
        {"alpha from the intensity", channel(tinted, "<alphaSource>RgbIntensity</alphaSource>"), Rgb(0.2f, 0.4f, 0.6f),
         0.4f, 0.4f, 1, Dir(0, 0, 1)},
        {"alpha one, colour from alpha and one",
         channel(tinted, "<alphaSource>One</alphaSource><gSource>A</gSource><bSource>One</bSource>"),
         Rgb(0.2f, 0.5f, 1), 1, 0.4f, 1, Dir(0, 0, 1)},
        {"mono from the alpha reports alpha 1", channel(tinted, "<monoSource>A</monoSource>"), Rgb(0.2f, 0.4f, 0.6f),
         0.5f, 0.5f, 1, Dir(0, 0, 1)},
        {"mono from green", channel(tinted, "<monoSource>G</monoSource>"), Rgb(0.2f, 0.4f, 0.6f), 0.5f, 0.4f, 1,
         Dir(0, 0, 1)},
        {"mono one", channel(tinted, "<monoSource>One</monoSource>"), Rgb(0.2f, 0.4f, 0.6f), 0.5f, 1, 1, Dir(0, 0, 1)},
        {"alpha of a plain colour is 1", channel("0.1 0.2 0.3", "<rSource>A</rSource>"), Rgb(1, 0.2f, 0.3f), 1, 0.2f, 1,
         NO_BUMP},
        {"an alpha-0 map is still taken raw", channel("0.5" + ref("clear")), Rgb(1, 1, 1), 0, 1, 1,
         Dir(0.5f, 0.5f, 0.5f)},
    };
    expectCases(cases);
}

TEST(MixMap, OperationsOnColourMonoAndBump) {
    // The amount is a complete element or nothing, so cases can leave it out or attach one to an
    // operation that does not need it.
    auto mix = [](const std::string& a, const std::string& b, const char* op, const std::string& amount = "") {
        return "<map class='mix'><a>" + a + "</a><b>" + b + "</b><operation>" + op + "</operation>" + amount + "</map>";
    };
    auto amount = [](const std::string& t) { return "<amountB>" + t + "</amountB>"; };
    // Mix computes a * (1 - w) + b * w with w clamped to 0..1; the other operations clamp nothing.
    // Mono combines the monos of the inputs instead of averaging the mixed colour: half of 0.6
    // plus half of 0.25 is 0.425, where the colour mean would be about 0.417. Bumps go through the
    // same operation component by component, so mul gives 1 * 0.1, 2 * 0.2, 3 * 0.3. The unknown
    // class inside amountB would fail if add read that element.
    const MapCase cases[] = {
        {"mix", mix("1 0 0", "0 0 1", "mix", amount("0.25")), Rgb(0.75f, 0, 0.25f), 1, 1.f / 3, 1, NO_BUMP},
        {"weight above 1 clamps", mix("1 0 0", "0 0 1", "mix", amount("1.5")), Rgb(0, 0, 1), 1, 1.f / 3, 1, NO_BUMP},
        {"weight below 0 clamps", mix("1 0 0", "0 0 1", "mix", amount("-2")), Rgb(1, 0, 0), 1, 1.f / 3, 1, NO_BUMP},
        {"weight from a map's blended mono", mix("1 0 0", "0 0 1", "mix", amount(ref("quarter"))), Rgb(0.75f, 0, 0.25f),
         1, 1.f / 3, 1, NO_BUMP},
        {"mix of bumps", mix(ref("opaque"), ref("quarter"), "mix", amount("0.5")), Rgb(0.375f, 0.25f, 0.625f), 1,
         0.425f, 1, Dir(0.55f, 1.1f, 1.65f)},
        {"add, not clamped", mix("0.8", "0.5", "add"), Rgb(1.3f), 1, 1.3f, 1, NO_BUMP},
        {"sub", mix("0.2", "0.5", "sub"), Rgb(-0.3f), 1, -0.3f, 1, NO_BUMP},
        {"sub of bumps", mix(ref("opaque"), ref("quarter"), "sub"), Rgb(0.25f, 0, 0.75f), 1, 0.35f, 1,
         Dir(0.9f, 1.8f, 2.7f)},
        {"mul", mix(ref("opaque"), ref("quarter"), "mul"), Rgb(0.125f, 0.0625f, 0.25f), 1, 0.15f, 1,
         Dir(0.1f, 0.4f, 0.9f)},
        {"mul of constants has no bump", mix("0.5", "0.4", "mul"), Rgb(0.2f), 1, 0.2f, 1, NO_BUMP},
        {"amountB beside add is not read", mix("0.8", "0.5", "add", amount("<map class='nothing'/>")), Rgb(1.3f), 1,
         1.3f, 1, NO_BUMP},
    };
    expectCases(cases);
}

TEST(CombiningMaps, BadInputNamesItsElement) {
    // A missing child is blamed on the map that lacks it, an unreadable value on the element
    // holding it. The last case nests the fault two maps deep and still expects the innermost
    // element, "back", to be named.
    const BadCase cases[] = {
        {"tone map without child", "<map class='toneMap'><multiplier>1 1 1</multiplier></map>",
         "Element 'map' must have a child 'child'", "map"},
        {"front/back without back", "<map class='frontBack'><front>1</front></map>",
         "Element 'map' must have a child 'back'", "map"},
        {"front/back without front", "<map class='frontBack'><back>1</back></map>",
         "Element 'map' must have a child 'front'", "map"},
        {"fresnel without ior", "<map class='fresnel'><child>1</child></map>", "Element 'map' must have a child 'ior'",
         "map"},
        {"fresnel without child", "<map class='fresnel'><ior>1.5</ior></map>",
         "Element 'map' must have a child 'child'", "map"},
        {"channel without child", "<map class='channel'/>", "Element 'map' must have a child 'child'", "map"},
        {"channel source unknown", "<map class='channel'><child>1</child><gSource>Red</gSource></map>",
         "Unknown value of channel source('Red'). Allowed values are: 'R', 'G', 'B', 'A', 'RgbIntensity', 'One', ",
         "gSource"},
        {"mix without a", "<map class='mix'><b>1</b><operation>add</operation></map>",
         "Element 'map' must have a child 'a'", "map"},
        {"mix without b", "<map class='mix'><a>1</a><operation>add</operation></map>",
         "Element 'map' must have a child 'b'", "map"},
        {"mix without operation", "<map class='mix'><a>1</a><b>1</b></map>",
         "Element 'map' must have a child 'operation'", "map"},
        {"mix operation unknown", "<map class='mix'><a>1</a><b>1</b><operation>blend</operation></map>",
         "Unknown value of operation('blend'). Allowed values are: 'mix', 'add', 'sub', 'mul', ", "operation"},
        {"mix without amountB", "<map class='mix'><a>1</a><b>1</b><operation>mix</operation></map>",
         "amountB node is required with mix operation", "map"},
        {"bad child inside",
         "<map class='toneMap'><child><map class='frontBack'><front>1</front><back>word</back></map></child></map>",
         "Node can only have single or three floats in it", "back"},
    };
    expectFailures(cases);
}

namespace {

// Writes the points in the order given, so a list can be unsorted or repeat a position. The
// pointers are used only during the call, which is why callers may pass c_str() of a temporary
// string; keeping such a list for later use would leave them dangling.
std::string points(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::string s;
    for (const auto& [position, value] : list)
        s += std::string("<point position='") + position + "'>" + value + "</point>";
    return s;
}

} // namespace

TEST(CurveMap, PiecewiseLinearPerChannelExtendedAlongTheEnds) {
    auto curve = [](const std::string& child, const std::string& pts) {
        return "<map class='curve'><child>" + child + "</child>" + pts + "</map>";
    };
    // Outside the points the end segments continue: the tent falls by 2 per unit after 0.5, so
    // 1.25 gives -0.5. Points are ordered by position, and equal positions keep their written
    // order: inside the curve the last written wins at the position itself, so a step 0 then 1 at
    // 0.5 gives 1 there. At a doubled lowest position the first written wins, 0.2 at 0, and a
    // doubled end extends flat, having no slope. Mono averages the curved channels: "opaque"
    // doubled gives 3.5 / 3, not twice its mono.
    const MapCase cases[] = {
        {"identity written backwards, beyond both ends", curve("2 -1 0.5", points({{"1", "1"}, {"0", "0"}})),
         Rgb(2, -1, 0.5f), 1, 0.5f, 1, NO_BUMP},
        {"falling", curve("0.25 1.5 0", points({{"0", "1"}, {"1", "0"}})), Rgb(0.75f, -0.5f, 1), 1, 1.25f / 3, 1,
         NO_BUMP},
        {"tent", curve("0.5 0.75 1.25", points({{"0", "0"}, {"0.5", "1"}, {"1", "0"}})), Rgb(1, 0.5f, -0.5f), 1,
         1.f / 3, 1, NO_BUMP},
        {"mono is the mean of the curved channels", curve("0.25 0.5 1", points({{"0", "0"}, {"1", "2"}})),
         Rgb(0.5f, 1, 2), 1, 3.5f / 3, 1, NO_BUMP},
        {"at and below the first position", curve("0.5 0.25 0.75", points({{"0.5", "0.3"}, {"1", "0.8"}})),
         Rgb(0.3f, 0.05f, 0.55f), 1, 0.9f / 3, 1, NO_BUMP},
        {"equal lowest positions extend flat", curve("0 -1 0.5", points({{"0", "0.2"}, {"0", "0.6"}, {"1", "1"}})),
         Rgb(0.2f, 0.2f, 0.8f), 1, 0.4f, 1, NO_BUMP},
        {"equal highest positions extend flat", curve("1 2 0.5", points({{"0", "0"}, {"1", "0.5"}, {"1", "0.9"}})),
         Rgb(0.9f, 0.9f, 0.25f), 1, 2.05f / 3, 1, NO_BUMP},
        {"a step steps as written",
         curve("0.25 0.5 0.75", points({{"0", "0"}, {"0.5", "0"}, {"0.5", "1"}, {"1", "1"}})), Rgb(0, 1, 1), 1, 2.f / 3,
         1, NO_BUMP},
        {"a step written the other way",
         curve("0.25 0.5 0.75", points({{"0", "0"}, {"0.5", "1"}, {"0.5", "0"}, {"1", "1"}})), Rgb(0.5f, 0, 0.5f), 1,
         1.f / 3, 1, NO_BUMP},
        {"many points in scrambled order",
         curve("2.5 7.25 8", points({{"7", "49"},
                                     {"2", "4"},
                                     {"9", "81"},
                                     {"0", "0"},
                                     {"5", "25"},
                                     {"3", "9"},
                                     {"8", "64"},
                                     {"1", "1"},
                                     {"6", "36"},
                                     {"4", "16"}})),
         Rgb(6.5f, 52.75f, 64), 1, 123.25f / 3, 1, NO_BUMP},
        {"map child, bump unchanged", curve(ref("opaque"), points({{"0", "0"}, {"1", "2"}})), Rgb(1, 0.5f, 2), 1,
         3.5f / 3, 1, Dir(1, 2, 3)},
    };
    expectCases(cases);
}

TEST(InterpolationMap, ChildsMonoPlacesItBetweenPointValues) {
    auto interpolation = [](const std::string& child, const std::string& pts) {
        return "<map class='interpolation'><child>" + child + "</child>" + pts + "</map>";
    };
    // At position t this blends to (1 - t, 0, t), so the colour shows directly which position was
    // used, while mono stays at 1 / 3.
    const std::string redBlue = points({{"0", "1 0 0"}, {"1", "0 0 1"}});
    // Unlike the curve, the position is held at the end values instead of extended: -3 gives the
    // first and 1.5 the last. A point value is itself blended before the interpolation: "quarter"
    // over 0 0 1 is 0.25 0.25 1, and halfway to 1 0 0 that gives 0.625 0.125 0.5. With two points
    // at 0.5, a position of 0.25 blends towards the first written and 0.75 away from the last
    // written. Bumps of the points are dropped.
    const MapCase cases[] = {
        {"between", interpolation("0.25", redBlue), Rgb(0.75f, 0, 0.25f), 1, 1.f / 3, 1, NO_BUMP},
        {"above the last", interpolation("1.5", redBlue), Rgb(0, 0, 1), 1, 1.f / 3, 1, NO_BUMP},
        {"below the first", interpolation("-3", redBlue), Rgb(1, 0, 0), 1, 1.f / 3, 1, NO_BUMP},
        {"not a number takes the first", interpolation("nan", redBlue), Rgb(1, 0, 0), 1, 1.f / 3, 1, NO_BUMP},
        {"written descending", interpolation("0.25", points({{"1", "0 0 1"}, {"0", "1 0 0"}})), Rgb(0.75f, 0, 0.25f), 1,
         1.f / 3, 1, NO_BUMP},
        {"driven by a map's blended mono", interpolation("0 0 0" + ref("quarter"), redBlue), Rgb(0.75f, 0, 0.25f), 1,
         1.f / 3, 1, NO_BUMP},
        {"a point's map over its constant",
         interpolation(
             "0.5",
             "<point position='0'>1 0 0</point><point position='1'>0 0 1<map class='reference'>quarter</map></point>"),
         Rgb(0.625f, 0.125f, 0.5f), 1, (0.5f / 3 + 0.5f * (0.25f + 0.75f / 3)), 1, NO_BUMP},
        {"no bump from bumpy points",
         interpolation("0.5", points({{"0", ref("opaque").c_str()}, {"1", ref("quarter").c_str()}})),
         Rgb(0.375f, 0.25f, 0.625f), 1, 0.425f, 1, NO_BUMP},
        {"equal positions: below from the first written",
         interpolation("0.25", points({{"0", "1 0 0"}, {"0.5", "0 1 0"}, {"0.5", "0 0 1"}, {"1", "1 1 1"}})),
         Rgb(0.5f, 0.5f, 0), 1, 1.f / 3, 1, NO_BUMP},
        {"equal positions: at and above from the last written",
         interpolation("0.75", points({{"0", "1 0 0"}, {"0.5", "0 1 0"}, {"0.5", "0 0 1"}, {"1", "1 1 1"}})),
         Rgb(0.5f, 0.5f, 1), 1, 2.f / 3, 1, NO_BUMP},
        {"other attributes of a point are not checked",
         interpolation("0.25", "<point position='0' tint='x'>1 0 0</point>"
                               "<point position='1'>0 0 1</point>"),
         Rgb(0.75f, 0, 0.25f), 1, 1.f / 3, 1, NO_BUMP},
    };
    expectCases(cases);
}

TEST(InterpolationMap, EvaluatesOnlyTheValuesItBlends) {
    struct Case {
        // Text of the constant child whose mono selects the position.
        const char* driver;
        int a, b, c; // evaluations of the maps at positions 0, 0.5 and 1 after one colour and one mono
    } cases[] = {{"0.25", 2, 2, 0}, {"0.75", 0, 2, 2}, {"-1", 2, 0, 0},
                 {"0", 2, 0, 0},    {"0.5", 0, 2, 2},  {"3", 0, 0, 2}};
    // A value that takes part counts 2, once for the colour and once for the mono. At or below the
    // first position and above the last, a single value is read. Exactly at the middle point the
    // upper segment is used, so the map at 1 is evaluated too although its weight is 0.
    for (const Case& c : cases) {
        // The evaluation counters belong to the scripted maps, so each driver needs new ones that
        // start at zero.
        MtlRun run;
        auto a = run.addScripted("a", Rgb(1, 0, 0), 1, 1);
        auto b = run.addScripted("b", Rgb(0, 1, 0), 1, 1);
        auto cMap = run.addScripted("c", Rgb(0, 0, 1), 1, 1);
        // The points are written as 1, 0, 0.5, so the counts come out right only if the map orders
        // them by position.
        ASSERT_EQ(run.readDefs(std::string("<mapDefinition name='m'><map class='interpolation'><child>") + c.driver +
                               "</child>" +
                               points({{"1", ref("c").c_str()}, {"0", ref("a").c_str()}, {"0.5", ref("b").c_str()}}) +
                               "</map></mapDefinition>"),
                  "");
        SettableShadeContext ctx;
        float alpha = 0;
        run.map("m").map->evalColor(ctx, nullptr, alpha);
        run.map("m").map->evalMono(ctx, nullptr, alpha);
        EXPECT_EQ(a->evaluations.load(), c.a) << c.driver;
        EXPECT_EQ(b->evaluations.load(), c.b) << c.driver;
        EXPECT_EQ(cMap->evaluations.load(), c.c) << c.driver;
    }
}

TEST(CombiningMaps, BadPointsNameTheirPoint) {
    auto curve = [](const std::string& pts) { return "<map class='curve'><child>0.5</child>" + pts + "</map>"; };
    auto interpolation = [](const std::string& pts) {
        return "<map class='interpolation'><child>0.5</child>" + pts + "</map>";
    };
    // A valid point that completes the pair, so the other point is the only thing wrong. Used
    // twice, it satisfies the count of two and leaves the missing child as the only fault.
    const std::string second = "<point position='1'>1</point>";
    // The interpolation map gives this message for a missing position as well as for a malformed
    // or non-finite one. The curve has a separate message for a missing position and uses this one
    // only when the text is no finite number.
    const std::string position = "Missing required float attribute: 'position'";
    // The two classes differ in strictness: a curve point refuses other attributes, while an
    // interpolation point ignores them. The case that is bad in both value and position fixes the
    // order of reading, since the value's message must win.
    const BadCase cases[] = {
        {"curve with one point", curve(second), "Element 'map' must have at least 2 child 'point'", "map"},
        {"curve without child", "<map class='curve'>" + second + second + "</map>",
         "Element 'map' must have a child 'child'", "map"},
        {"curve point without position", curve("<point>0</point>" + second), "Missing required attribute 'position'",
         "point"},
        {"curve point with another attribute", curve("<point position='0' at='1'>0</point>" + second),
         "Unexpected attribute 'at'", "point"},
        {"curve point without value", curve("<point position='0'/>" + second), "Element 'point' must hold a value",
         "point"},
        {"curve point value a word", curve("<point position='0'>high</point>" + second),
         "Curve point value is not a number: 'high'", "point"},
        {"curve point value with a tail", curve("<point position='0'>0.5x</point>" + second),
         "Curve point value is not a number: '0.5x'", "point"},
        {"curve position a word", curve("<point position='left'>0</point>" + second), position, "point"},
        {"curve position with a tail", curve(second + "<point position='1.7x'>0</point>"), position, "point"},
        {"curve position NaN", curve("<point position='nan'>0</point>" + second), position, "point"},
        {"curve position infinite", curve("<point position='-inf'>0</point>" + second), position, "point"},
        {"interpolation with one point", interpolation(second), "Element 'map' must have at least 2 child 'point'",
         "map"},
        {"interpolation without child", "<map class='interpolation'>" + second + second + "</map>",
         "Element 'map' must have a child 'child'", "map"},
        {"interpolation point without position", interpolation("<point>0</point>" + second), position, "point"},
        {"interpolation position a word", interpolation(second + "<point position='x'>0</point>"), position, "point"},
        {"interpolation position NaN", interpolation("<point position='NaN'>0</point>" + second), position, "point"},
        {"interpolation position infinite", interpolation("<point position='inf'>0</point>" + second), position,
         "point"},
        {"interpolation point bad in both reports its value",
         interpolation("<point position='x'>word</point>" + second), "Node can only have single or three floats in it",
         "point"},
        {"interpolation point empty", interpolation("<point position='0'/>" + second), "Empty color/map node", "point"},
    };
    expectFailures(cases);
}

TEST(ColorCorrectMap, CorrectionStepsAsDocumented) {
    // The settings go inside tonemappingShader and the extra text beside it, which is where
    // removeToneMapping belongs.
    auto correct = [](const std::string& child, const std::string& settings, const std::string& extra = "") {
        return "<map class='colorCorrectMap'><child>" + child + "</child><tonemappingShader>" + settings +
               "</tonemappingShader>" + extra + "</map>";
    };
    // Exposure multiplies by a power of two, contrast is 0.18 * (x / 0.18) ^ contrast, and gamma
    // takes the root: 0.09 becomes 0.18, stays 0.18 and ends at 0.424264. With contrast first it
    // would end at 0.3. Hue precedes saturation, so red turned green gives the green luminance
    // weight 0.7152. Red 0.1 passes the master curve to 0.2 and then its own falling curve to 0.8.
    // Bump is scaled by the mean filter, multiplier and exposure: 0.5 * 2 * 2 = 2. An exposure of
    // 1000 exceeds the float range, and infinity times black would be NaN, hence that case.
    const MapCase cases[] = {
        {"no settings", "<map class='colorCorrectMap'><child>-0.5 2 0.3</child></map>", Rgb(-0.5f, 2, 0.3f), 1, 0.6f, 1,
         NO_BUMP},
        {"gamma without its flag does nothing",
         correct("-0.5 2 0.3", "<gamma>2.2</gamma><gammaEnabled>false</gammaEnabled>"), Rgb(-0.5f, 2, 0.3f), 1, 0.6f, 1,
         NO_BUMP},
        {"colour filter and multiplier",
         correct("0.2 0.4 0.6", "<colorFilter>1 0.5 0.25</colorFilter><multiplier>2</multiplier>"),
         Rgb(0.4f, 0.4f, 0.3f), 1, 1.1f / 3, 1, NO_BUMP},
        {"exposure in stops", correct("0.2 0.4 0.6", "<exposure>-1</exposure>"), Rgb(0.1f, 0.2f, 0.3f), 1, 0.2f, 1,
         NO_BUMP},
        {"huge exposure of black stays black", correct("0", "<exposure>1000</exposure>"), Rgb(0), 1, 0, 1, NO_BUMP},
        {"white balance of a warm light", correct("1", "<whiteBalance>3200</whiteBalance>"),
         Rgb(0.529876f, 0.967393f, 2.707328f), 1, 4.204597f / 3, 1, NO_BUMP},
        {"white balance of a cold light", correct("0.5", "<whiteBalance>10000</whiteBalance>"),
         Rgb(0.589328f, 0.48790f, 0.356828f), 1, 1.434056f / 3, 1, NO_BUMP},
        {"white balance below the range", correct("1", "<whiteBalance>1000</whiteBalance>"),
         Rgb(0.0840824f, 0.309641f, 10.535576f), 1, 10.92930f / 3, 1, NO_BUMP},
        {"contrast around 0.18", correct("0.36 0.09 -0.1", "<contrast>2</contrast>"), Rgb(0.72f, 0.045f, 0), 1,
         0.765f / 3, 1, NO_BUMP},
        {"hue turns red to green", correct("0.2 0.4 0.6", "<hue>120</hue>"), Rgb(0.6f, 0.2f, 0.4f), 1, 0.4f, 1,
         NO_BUMP},
        {"hue backwards", correct("0.2 0.4 0.6", "<hue>-120</hue>"), Rgb(0.4f, 0.6f, 0.2f), 1, 0.4f, 1, NO_BUMP},
        {"saturation 0 is the luminance", correct("0.2 0.4 0.6", "<saturation>0</saturation>"), Rgb(0.37192f), 1,
         0.37192f, 1, NO_BUMP},
        {"saturation halved", correct("0.2 0.4 0.6", "<saturation>0.5</saturation>"), Rgb(0.28596f, 0.38596f, 0.48596f),
         1, 0.38596f, 1, NO_BUMP},
        {"gamma keeps the sign", correct("0.25 -0.25 1", "<gamma>2.2</gamma><gammaEnabled>true</gammaEnabled>"),
         Rgb(0.532521f, -0.532521f, 1), 1, 1.f / 3, 1, NO_BUMP},
        {"master curve",
         correct("0.1 0.2 0.3",
                 "<masterCurve><point position='1'>2</point><point position='0'>0</point></masterCurve>"),
         Rgb(0.2f, 0.4f, 0.6f), 1, 0.4f, 1, NO_BUMP},
        {"master curve, then the channel's own",
         correct("0.1 0.2 0.3", "<masterCurve><point position='0'>0</point><point position='1'>2</point></masterCurve>"
                                "<redCurve><point position='0'>1</point><point position='1'>0</point></redCurve>"
                                "<blueCurve><point position='0'>0</point><point position='1'>0.5</point></blueCurve>"),
         Rgb(0.8f, 0.4f, 0.3f), 1, 0.5f, 1, NO_BUMP},
        {"exposure, contrast, then gamma",
         correct("0.09 0.18 0.36",
                 "<exposure>1</exposure><contrast>2</contrast><gamma>2</gamma><gammaEnabled>1</gammaEnabled>"),
         Rgb(0.424264f, 0.848528f, 1.697056f), 1, 2.969848f / 3, 1, NO_BUMP},
        {"hue before saturation", correct("1 0 0", "<hue>120</hue><saturation>0</saturation>"), Rgb(0.7152f), 1,
         0.7152f, 1, NO_BUMP},
        {"unmapping after the correction",
         correct("0.25", "<exposure>1</exposure><gamma>2</gamma><gammaEnabled>true</gammaEnabled>",
                 "<removeToneMapping>true</removeToneMapping>"),
         Rgb(0.353553f), 1, 0.353553f, 1, NO_BUMP},
        {"alpha 1 over a clear map", correct("0.2 0.4 0.6" + ref("clear"), "<exposure>1</exposure>"),
         Rgb(0.4f, 0.8f, 1.2f), 1, 0.8f, 1, Dir(1, 1, 1)},
        {"unreadable values keep their defaults",
         correct("0.2 0.4 0.6", "<exposure>1x</exposure><colorFilter>1 2</colorFilter>"
                                "<gammaEnabled>yes</gammaEnabled>"),
         Rgb(0.2f, 0.4f, 0.6f), 1, 0.4f, 1, NO_BUMP},
        {"bump times the uniform gain",
         correct(ref("opaque"), "<colorFilter>1 0.5 0</colorFilter><multiplier>2</multiplier>"
                                "<exposure>1</exposure>"),
         Rgb(2, 0.5f, 0), 1, 2.5f / 3, 1, Dir(2, 4, 6)},
        {"constant child has no bump whatever the gain", correct("0.5", "<multiplier>2</multiplier>"), Rgb(1), 1, 1, 1,
         NO_BUMP},
        {"bump unchanged by default", "<map class='colorCorrectMap'><child>" + ref("opaque") + "</child></map>",
         Rgb(0.5f, 0.25f, 1), 1, 1.75f / 3, 1, Dir(1, 2, 3)},
    };
    expectCases(cases);
}

TEST(ColorCorrectMap, BadSettingsNameTheirElement) {
    // The child can be replaced to put a second fault beside the settings.
    auto correct = [](const std::string& settings, const std::string& child = "<child>1</child>") {
        return "<map class='colorCorrectMap'>" + child + "<tonemappingShader>" + settings +
               "</tonemappingShader></map>";
    };
    // Enough points for a valid curve, so only the foreign element after them can be at fault.
    const std::string twoPoints = "<point position='0'>0</point><point position='1'>1</point>";
    // Text that is no number keeps the default, as the previous test shows, but text that reads as
    // a number outside the allowed range is an error, and "nan" and "inf" count as numbers here.
    // Gamma is checked even when gammaEnabled is absent. In the last case both the settings and
    // the child are bad, and the message must be the one about gamma, which proves that the
    // settings are read first.
    const BadCase cases[] = {
        {"no child", "<map class='colorCorrectMap'><removeToneMapping>1</removeToneMapping></map>",
         "Element 'map' must have a child 'child'", "map"},
        {"gamma 0", correct("<gamma>0</gamma>"), "Value of 'gamma' must be a number above 0", "gamma"},
        {"negative gamma without its flag", correct("<gamma>-1</gamma>"), "Value of 'gamma' must be a number above 0",
         "gamma"},
        {"white balance 0", correct("<whiteBalance>0</whiteBalance>"),
         "Value of 'whiteBalance' must be a number above 0", "whiteBalance"},
        {"white balance NaN", correct("<whiteBalance>nan</whiteBalance>"),
         "Value of 'whiteBalance' must be a number above 0", "whiteBalance"},
        {"contrast 0", correct("<contrast>0</contrast>"), "Value of 'contrast' must be a number above 0", "contrast"},
        {"infinite exposure", correct("<exposure>inf</exposure>"), "Value of 'exposure' must be a finite number",
         "exposure"},
        {"NaN multiplier", correct("<multiplier>nan</multiplier>"), "Value of 'multiplier' must be a finite number",
         "multiplier"},
        {"NaN saturation", correct("<saturation>NaN</saturation>"), "Value of 'saturation' must be a finite number",
         "saturation"},
        {"infinite hue", correct("<hue>-inf</hue>"), "Value of 'hue' must be a finite number", "hue"},
        {"colour filter with NaN", correct("<colorFilter>1 nan 1</colorFilter>"),
         "Value of 'colorFilter' must be three finite numbers", "colorFilter"},
        {"unknown setting", correct("<tint>1</tint>"), "Unexpected element 'tint' in 'tonemappingShader'", "tint"},
        {"attribute on the settings",
         "<map class='colorCorrectMap'><child>1</child><tonemappingShader mode='x'/></map>",
         "Element 'tonemappingShader' cannot have attributes", "tonemappingShader"},
        {"curve of one point", correct("<masterCurve><point position='0'>0</point></masterCurve>"),
         "Element 'masterCurve' must have at least 2 child 'point'", "masterCurve"},
        {"curve point value a word",
         correct("<greenCurve><point position='0'>dark</point><point position='1'>1</point></greenCurve>"),
         "Curve point value is not a number: 'dark'", "point"},
        {"curve point position NaN",
         correct("<blueCurve><point position='nan'>0</point><point position='1'>1</point></blueCurve>"),
         "Missing required float attribute: 'position'", "point"},
        {"curve point without position", correct("<redCurve><point>0</point><point position='1'>1</point></redCurve>"),
         "Missing required attribute 'position'", "point"},
        {"curve of something else", correct("<redCurve>" + twoPoints + "<knot/></redCurve>"),
         "Unexpected element 'knot' in 'redCurve'", "knot"},
        {"settings are read before the child", correct("<gamma>0</gamma>", "<child><map class='bogus'/></child>"),
         "Value of 'gamma' must be a number above 0", "gamma"},
    };
    expectFailures(cases);
}

TEST(CombiningMaps, OneTreeOfTwoMaterialsEvaluatesAlikeOnEightThreads) {
    MtlRun run;
    addScriptedMaps(run);
    // Every class of the family in one tree, over scripted leaves.
    const std::string tree =
        "<map class='mix'><operation>mix</operation>"
        "<a><map class='toneMap'><child><map class='curve'><child>" +
        ref("tinted") +
        "</child><point position='0'>0.1</point>"
        "<point position='1'>0.9</point></map></child><multiplier>1.5 1 "
        "0.5</multiplier><removeToneMapping>1</removeToneMapping></map></a>"
        "<b><map class='colorCorrectMap'><child><map class='channel'><child>" +
        ref("quarter") +
        "</child><rSource>A</rSource></map></child>"
        "<tonemappingShader><hue>40</hue><whiteBalance>4000</whiteBalance></tonemappingShader></map></b>"
        "<amountB><map class='frontBack'><front><map class='fresnel'><child>" +
        ref("opaque") +
        "</child><ior>1.3</ior></map></front>"
        "<back><map class='interpolation'><child>0.3</child><point position='0'>0.2</point><point position='1'>" +
        ref("opaque") + "</point></map></back></map></amountB></map>";
    // The tree is defined ahead of the two materials that refer to it, one through its diffuse
    // colour and the other through its opacity.
    ASSERT_EQ(run.readDefs("<mapDefinition name='tree'>" + tree +
                           "</mapDefinition>"
                           "<materialDefinition name='one'><material class='native'><diffuse>" +
                           ref("tree") +
                           "</diffuse></material>"
                           "</materialDefinition><materialDefinition name='two'><material class='native'><opacity>" +
                           ref("tree") + "</opacity></material></materialDefinition>"),
              "");
    // A borrowed pointer: the run owns the tree and has to outlive every thread that evaluates it.
    const IMap* shared = run.map("tree").map.get();
    // Both materials must hold the very same object and not copies. Only then does evaluating this
    // one pointer stand for two materials using one tree at the same time.
    ASSERT_EQ(recordOf<NativeMtlData>(run.material("one").material.get())->diffuseColor.map.get(), shared);
    ASSERT_EQ(recordOf<NativeMtlData>(run.material("two").material.get())->opacity.map.get(), shared);

    struct Result {
        Rgb color;
        float alpha, mono, monoAlpha;
        Dir bump;
    };
    // Each call builds its own context and result, so concurrent calls have nothing in common but
    // the map tree under test.
    auto evaluate = [&](bool backside, float colorScale) {
        SettableShadeContext ctx;
        ctx.backside = backside;
        ctx.colorScale = colorScale;
        Result r{};
        r.color = shared->evalColor(ctx, nullptr, r.alpha);
        r.mono = shared->evalMono(ctx, nullptr, r.monoAlpha);
        r.bump = shared->evalBump(ctx, nullptr);
        return r;
    };
    // Odd points hit the back and even ones the front, with colour scales from 1 to 4.75 in steps
    // of 0.25. Neighbouring evaluations thus need different results, and a value cached inside a
    // map would show up.
    constexpr int POINTS = 16;
    std::vector<Result> alone;
    // Computed before any thread starts and only read afterwards, so the threads can share it
    // without a lock.
    for (int i = 0; i < POINTS; ++i) alone.push_back(evaluate(i % 2 == 1, 1.f + float(i) / 4));
    // If the tree ignored side and scale, all points would agree and the comparison below could
    // not notice results swapped between threads.
    EXPECT_NE(alone[0].color, alone[1].color) << "the two sides differ";

    // One slot per thread, allocated up front: each thread writes only its own element and the
    // vector is never resized, so no lock is needed. The checks run on the main thread after the
    // joins.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    // The index t is captured by value because the loop changes it while earlier threads are still
    // running.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Eight threads times 500 rounds times 16 points makes 64000 evaluations of colour,
            // mono and bump, which gives the threads ample time to overlap.
            for (int round = 0; round < 500; ++round)
                for (int i = 0; i < POINTS; ++i) {
                    const Result r = evaluate(i % 2 == 1, 1.f + float(i) / 4);
                    const Result& w = alone[std::size_t(i)];
                    // Exact comparison without tolerance, since the same inputs on the same tree
                    // must repeat bit for bit. Negating the equalities, instead of testing for
                    // differences one way or the other, also counts a NaN as a mismatch.
                    if (!(r.color == w.color && r.alpha == w.alpha && r.mono == w.mono && r.monoAlpha == w.monoAlpha &&
                          r.bump == w.bump))
                        ++mismatches[std::size_t(t)];
                }
        });
    // Joining has to come before the counters are read and before the run and the reference
    // results go out of scope. Destroying a thread that was not joined would also terminate the
    // program.
    for (auto& t : threads) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[std::size_t(t)], 0) << "thread " << t;
}
