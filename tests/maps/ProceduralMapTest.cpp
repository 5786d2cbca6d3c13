/*
 * Checks the checker, gradient, data, falloff, normal and noise maps by reading each from an XML
 * definition and comparing its answers with values worked out by hand or recomputed in the test.
 * The table-driven tests build a new MtlRun for every row, so the repeated definition name "m"
 * never clashes. readMap turns a snippet into a map, a SettableShadeContext supplies the shading
 * point, evaluate gathers colour, mono and bump, and expectGrey judges answers that should be a
 * plain grey. The last two tests cover rejected definitions and evaluation of shared maps from
 * several threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "support/SettableShadeContext.h"
#include "maps/CheckerMap.h"
#include "maps/NoiseMap.h"
#include "support/MtlFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace halvet_test;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

/// Everything a map answers at one point.
struct Answer {
    Rgb color;
    // The alphas start at -1, a value no test here expects, so a map that forgets to write its
    // alpha output fails the comparison instead of passing on a leftover number.
    float colorAlpha = -1.f;
    float mono = 0.f;
    float monoAlpha = -1.f;
    Dir bump;
};

Answer evaluate(const IMap& map, const IShadeContext& ctx) {
    Answer a;
    a.colorAlpha = a.monoAlpha = -1.f;
    a.color = map.evalColor(ctx, nullptr, a.colorAlpha);
    a.mono = map.evalMono(ctx, nullptr, a.monoAlpha);
    a.bump = map.evalBump(ctx, nullptr);
    return a;
}

/// Reads one map definition named "m" and returns its map.
const IMap& readMap(MtlRun& run, const std::string& map) {
    // An empty string means the definitions were read. A failure is thrown rather than asserted
    // because gtest's ASSERT macros work only in functions returning void, and this one returns a
    // reference. Callers keep the run in scope for as long as they use the map.
    const std::string failure = run.readDefs("<mapDefinition name='m'>" + map + "</mapDefinition>");
    if (!failure.empty()) throw std::runtime_error(failure);
    return *run.map("m").map;
}

/// A shading point with texture coordinates t on channel 0 and at the world position t.
SettableShadeContext at(const Pos& t) {
    // World position, local position and channel 0 all get the same t, so a test picks the
    // coordinate source through the mapper alone. A test that must tell the sources apart
    // overwrites one of them afterwards.
    SettableShadeContext ctx;
    ctx.mapCoords = {t};
    ctx.position = t;
    ctx.localCoords = t;
    return ctx;
}

// World mode hands coordinates on as they are, whereas channel coordinates repeat: the gradient
// test gets 1.7 back here but 0.7 from the channel. Cases with large, negative or non-finite
// coordinates therefore need this mapper.
const char* const WORLD = "<uvMap><mode>world</mode></uvMap>";

/// A checker of the given size placed in world coordinates by a normal map, which hands on the mapper and
/// passes the colour through.
std::string worldChecker(const std::string& size) {
    // The detour through a normal map is needed because a checker definition does not accept a
    // uvMap element of its own; BadInputNamesItsElement expects that very error.
    return std::string("<map class='normal'>") + WORLD + "<child><map class='checker'><size>" + size +
           "</size></map></child></map>";
}

// Compares an answer with the grey v. The default tolerance of 0 demands an exact match, and the
// green and blue lanes must equal red exactly whatever the tolerance. Both alphas must be 1 and
// the bump zero, so callers also test those without saying so.
void expectGrey(const Answer& a, float v, const std::string& what, float tolerance = 0.f) {
    // NaN is unequal even to itself and would fail EXPECT_NEAR, so it gets its own test, made on
    // mono alone.
    if (std::isnan(v)) {
        EXPECT_TRUE(std::isnan(a.mono)) << what;
        return;
    }
    EXPECT_NEAR(a.mono, v, tolerance) << what;
    EXPECT_NEAR(a.color.x, v, tolerance) << what;
    EXPECT_EQ(a.color.x, a.color.y) << what;
    EXPECT_EQ(a.color.x, a.color.z) << what;
    EXPECT_EQ(a.colorAlpha, 1.f) << what;
    EXPECT_EQ(a.monoAlpha, 1.f) << what;
    EXPECT_EQ(a.bump, Dir(0, 0, 0)) << what;
}

} // namespace

TEST(CheckerMap, CellsTiesAndEdges) {
    struct Case {
        const char* size;
        Pos t;
        float value;
    };
    const float BIG = 1e30f;
    // The rows fit a cell index of 2 * size * t + 0.5 per axis, rounded half to even, with value 1
    // where the three indices add up to an even number. Size 1 at (0.6, 0.1, 0.1) gives 1.7, 0.7,
    // 0.7, so cells 2, 1, 1 with the even sum 4, hence 1. At (-0.6, 0.1, 0.1) the cells are -1, 1,
    // 1 with sum 1, hence 0. A larger size thus means narrower cells.
    const Case cases[] = {
        {"1", Pos(0.1f, 0.1f, 0.1f), 0.f},
        {"1", Pos(0.6f, 0.1f, 0.1f), 1.f},
        {"1", Pos(0, 0, 0), 1.f},           // ties round to even cells
        {"1", Pos(0.5f, 0, 0), 1.f},        // 1.5 rounds to 2
        {"1", Pos(-0.1f, 0.1f, 0.1f), 1.f}, // negative coordinates continue the pattern
        {"1", Pos(-0.6f, 0.1f, 0.1f), 0.f},
        {"2", Pos(0.3f, 0.1f, 0.1f), 1.f}, // 1.7 is cell 2: half the width of size 1
        {"2", Pos(0.2f, 0.1f, 0.1f), 0.f},
        {"-1", Pos(0.1f, 0.1f, 0.1f), 1.f},
        // Cells beyond the 32-bit range, and not-a-number, count as even.
        {"1", Pos(NaN, 0.1f, 0.1f), 1.f},
        {"1", Pos(INF, 0.1f, 0.1f), 1.f},
        {"1", Pos(-INF, 0.1f, 0.1f), 1.f},
        {"1", Pos(BIG, 0.1f, 0.1f), 1.f},
        {"1", Pos(-BIG, 0.1f, 0.1f), 1.f},
        {"1e30", Pos(0.1f, 0.1f, 0.1f), 1.f},
    };
    for (const Case& c : cases) {
        MtlRun run;
        const IMap& map = readMap(run, worldChecker(c.size));
        expectGrey(evaluate(map, at(c.t)), c.value,
                   std::string("size ") + c.size + " at " + std::to_string(c.t.x) + " " + std::to_string(c.t.y) + " " +
                       std::to_string(c.t.z));
    }
}

TEST(CheckerMap, PlacedByItsParentsMapper) {
    MtlRun run;
    // The same checker is defined twice, once bare and once below a normal map that carries a
    // world mapper, so any difference in the answers comes from the mapper.
    ASSERT_EQ(run.readDefs("<mapDefinition name='uv'><map class='checker'><size>1</size></map></mapDefinition>"
                           "<mapDefinition name='world'>" +
                           worldChecker("1") + "</mapDefinition>"),
              "");
    // Texture coordinates (0.6, 0.1, 0.1) and world position (0.1, 0.1, 0.1).
    SettableShadeContext ctx = at(Pos(0.6f, 0.1f, 0.1f));
    // Must follow at(), which sets the position to the texture coordinates. The two points lie in
    // cells of opposite value, so a checker that read the wrong source would swap the 1 and the 0
    // expected below.
    ctx.position = Pos(0.1f, 0.1f, 0.1f);
    float alpha = 0;
    EXPECT_EQ(run.map("uv").map->evalMono(ctx, nullptr, alpha), 1.f);
    EXPECT_EQ(run.map("world").map->evalMono(ctx, nullptr, alpha), 0.f);
    EXPECT_EQ(run.map("uv").map->name(), "CheckerMap");
    EXPECT_NE(run.map("uv").map->getUvMapper(), nullptr);
}

TEST(GradientMap, ModesOverTheCoordinates) {
    struct Case {
        const char* mode;
        const char* uvMap;
        Pos t;
        float value;
    };
    // Radial is the distance from (0.5, 0.5) in the first two coordinates: (0, 0) gives the square
    // root of 0.5, and the 0.3 in the third row's z changes nothing. In that row x = 1 is 0.5 from
    // the centre whether or not it wraps to 0. The world row with -0.25 shows that values are not
    // clamped at 0.
    const Case cases[] = {
        {"radial", "", Pos(0.5f, 0.5f, 0), 0.f},
        {"radial", "", Pos(0, 0, 0), 0.70710677f},
        {"radial", "", Pos(1, 0.5f, 0.3f), 0.5f},
        {"u", WORLD, Pos(1.7f, 0.2f, 0), 1.7f}, // world coordinates are not wrapped
        {"u", "", Pos(1.7f, 0.2f, 0), 0.7f},    // channel coordinates repeat
        {"v", WORLD, Pos(0.3f, -0.25f, 0), -0.25f},
        {"v", "", Pos(0.3f, 0.25f, 0), 0.25f},
    };
    for (const Case& c : cases) {
        MtlRun run;
        const IMap& map =
            readMap(run, std::string("<map class='gradient'><mode>") + c.mode + "</mode>" + c.uvMap + "</map>");
        expectGrey(evaluate(map, at(c.t)), c.value, std::string(c.mode) + " " + c.uvMap + " " + std::to_string(c.t.x),
                   1e-6f);
        EXPECT_EQ(map.name(), "GradientMap");
    }
}

TEST(DataMap, ShowsShadingData) {
    struct Case {
        const char* mode;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*setUp)(SettableShadeContext&);
        Rgb color;
    };
    // Normals are shown as n * 0.5 + 0.5, so (0, -1, 0) becomes (0.5, 0, 0.5). The dotProduct
    // value drops its sign: a camera behind the surface still gives a positive result. zDepth is
    // the straight distance to the camera, so the offset (1, 2, 2) gives 3, and (0, 0, -3) gives 3
    // as well.
    const Case cases[] = {
        {"uvw", [](SettableShadeContext& c) { c.mapCoords = {Pos(0.25f, 0.75f, 0)}; }, Rgb(0.25f, 0.75f, 0)},
        {"shadingNormal",
         [](SettableShadeContext& c) {
             // The second vector would show as (1, 0.5, 0.5), so the expected colour also proves
             // that the first one is used.
             c.shadingNormals = {Dir(0, 0, 1), Dir(1, 0, 0)};
         },
         Rgb(0.5f, 0.5f, 1)},
        {"shadingNormal",
         [](SettableShadeContext& c) {
             c.shadingNormals = {Dir(0, 0, -1), Dir(1, 0, 0)};
         },
         Rgb(0.5f, 0.5f, 0)},
        {"geometryNormal", [](SettableShadeContext& c) { c.geometryNormal = Dir(0, -1, 0); }, Rgb(0.5f, 0, 0.5f)},
        // The camera straight above, at a grazing line of sight, behind the surface, at the point itself.
        {"dotProduct", [](SettableShadeContext& c) { c.cameraPosition = c.position + Pos(0, 0, 7); }, Rgb(1, 1, 1)},
        {"dotProduct", [](SettableShadeContext& c) { c.cameraPosition = c.position + Pos(5, 0, 0); }, Rgb(0, 0, 0)},
        {"dotProduct", [](SettableShadeContext& c) { c.cameraPosition = c.position + Pos(0, 3, -3); },
         Rgb(std::sqrt(0.5f))},
        {"dotProduct", [](SettableShadeContext& c) { c.cameraPosition = c.position; }, Rgb(1, 1, 1)},
        {"zDepth", [](SettableShadeContext& c) { c.cameraPosition = Pos(1, 2, 2) + c.position; }, Rgb(3, 3, 3)},
        {"zDepth", [](SettableShadeContext& c) { c.cameraPosition = Pos(0, 0, -3) + c.position; }, Rgb(3, 3, 3)},
        {"dUvw",
         [](SettableShadeContext& c) {
             // Each lane shows the larger magnitude of the two derivatives: max(0.02, 0.01) = 0.02
             // and max(0.05, 0.03) = 0.05, without the minus sign.
             c.derivatives = {UvwDerivatives{Pos(0.02f, -0.05f, 0), Pos(0.01f, 0.03f, 0)}};
         },
         Rgb(0.02f, 0.05f, 0)},
    };
    for (const Case& c : cases) {
        MtlRun run;
        const IMap& map = readMap(run, std::string("<map class='data'><mode>") + c.mode + "</mode></map>");
        SettableShadeContext ctx;
        // Set before setUp runs, because several lambdas place the camera relative to c.position.
        ctx.position = Pos(0.5f, 0.5f, 0);
        c.setUp(ctx);
        const Answer a = evaluate(map, ctx);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.color[i], c.color[i], 1e-6f) << c.mode << " lane " << i;
        EXPECT_NEAR(a.mono, monoOf(c.color), 1e-6f) << c.mode;
        EXPECT_EQ(a.colorAlpha, 1.f) << c.mode;
        EXPECT_EQ(a.monoAlpha, 1.f) << c.mode;
        EXPECT_EQ(a.bump, Dir(0, 0, 0)) << c.mode;
        // The capital N matches both shadingNormal and geometryNormal; the uvw, zDepth and dUvw
        // rows skip this check.
        if (std::string(c.mode).find("Normal") != std::string::npos || std::string(c.mode) == "dotProduct") {
            EXPECT_EQ(ctx.lastShadingNormalType, ShadingNormalType::Shading) << c.mode;
        }
    }
}

TEST(FalloffMap, CosinesWithViewAndAxes) {
    struct Case {
        const char* settings;
        Dir normal;
        Dir ray;
        AffineTm objectToWorld;
        std::uint8_t hit;
        float value;
    };
    const AffineTm I = AFFINETM_IDENTITY;
    // Turns x into y and stretches y by 3.
    AffineTm turn;
    // The matrix rows send x to (0, 1, 0) and y to (-3, 0, 0). The 5 in the last column is a
    // translation, which must not affect an axis, since an axis is a direction.
    turn.m[0] = {0, -3, 0, 5};
    turn.m[1] = {1, 0, 0, 5};
    turn.m[2] = {0, 0, 1, 5};
    const Dir n = Dir(0, 0, 1);
    const Dir slanted = normalize(Dir(0, 1, -1));
    // The signed value is the negated dot product, so a ray running against the normal gives 1. A
    // world axis keeps its length: (0, 0, 2) against a normal tilted by 45 degrees gives 2 *
    // 0.7071. A local axis is transformed as a direction and then normalized: (0, 1, 1) becomes
    // (-3, 0, 1), whose cosine with x has the magnitude 3 / sqrt(10). Axes that are zero, or
    // become zero under a flattening transform, give 0 instead of NaN, as do hits that are not on
    // a surface.
    const Case cases[] = {
        {"<mode>view</mode><axis>0 0 1</axis>", n, Dir(0, 0, -1), I, HitType::SURFACE, 1.f},
        {"<mode>view</mode><axis>0 0 1</axis>", n, slanted, I, HitType::SURFACE, std::sqrt(0.5f)},
        {"<mode>view</mode><axis>0 0 1</axis><absValue>false</absValue>", n, Dir(0, 0, -1), I, HitType::SURFACE, 1.f},
        {"<mode>view</mode><axis>0 0 1</axis><absValue>false</absValue>", n, Dir(0, 0, 1), I, HitType::SURFACE, -1.f},
        {"<mode>view</mode><axis>not read in view mode</axis>", n, Dir(0, 0, -1), I, HitType::SURFACE, 1.f},
        {"<mode>world</mode><axis>0 0 2</axis>", normalize(Dir(0, 1, 1)), Dir(0, 0, -1), I, HitType::SURFACE,
         std::sqrt(2.f)},
        {"<mode>world</mode><axis>0 0 -1</axis><absValue>0</absValue>", n, Dir(0, 0, -1), I, HitType::SURFACE, 1.f},
        {"<mode>local</mode><axis>2 0 0</axis>", Dir(0, 1, 0), Dir(0, 0, -1), turn, HitType::SURFACE, 1.f},
        {"<mode>local</mode><axis>0 1 1</axis>", Dir(1, 0, 0), Dir(0, 0, -1), turn, HitType::SURFACE,
         3.f / std::sqrt(10.f)},
        {"<mode>local</mode><axis>0 0 0</axis>", n, Dir(0, 0, -1), I, HitType::SURFACE, 0.f},
        {"<mode>local</mode><axis>0 0 1</axis>", n, Dir(0, 0, -1), AffineTm::scale(1, 1, 0), HitType::SURFACE, 0.f},
        {"<mode>view</mode><axis>0 0 1</axis>", n, Dir(0, 0, -1), I, HitType::ENVIRONMENT, 0.f},
        {"<mode>world</mode><axis>0 0 1</axis>", n, Dir(0, 0, -1), I, HitType::VOLUME, 0.f},
    };
    for (const Case& c : cases) {
        MtlRun run;
        const IMap& map = readMap(run, std::string("<map class='falloff'>") + c.settings + "</map>");
        SettableShadeContext ctx;
        ctx.shadingNormals = {c.normal, Dir(1, 0, 0)};
        ctx.ray.direction = c.ray;
        ctx.objectToWorld = c.objectToWorld;
        ctx.hit = c.hit;
        expectGrey(evaluate(map, ctx), c.value, c.settings, 1e-6f);
        // Falloff uses no texture coordinates, in keeping with its refusal of a uvMap element.
        EXPECT_EQ(map.getUvMapper(), nullptr);
    }
}

TEST(NormalMap, PassesTheChildThroughAndBendsTheNormal) {
    MtlRun run;
    // The mono value 0.7 is larger than every lane of the colour, so it cannot be an average of
    // them; finding it in the answer proves that mono is asked of the child. The pointer is kept
    // so that the child can be changed later without reading the definitions again.
    const auto child = run.addScripted("scripted", Rgb(0.2f, 0.4f, 0.6f), 0.7f, 0.25f);
    ASSERT_EQ(
        run.readDefs(
            "<mapDefinition name='n'><map class='normal'><child><map class='reference'>scripted</map></child></map>"
            "</mapDefinition><mapDefinition name='plain'><map class='normal'><child>0.5 0.5 "
            "1</child></map></mapDefinition>"
            "<mapDefinition name='two'><map class='normal'><uvMap><mode>uvw</mode><mapChannel>2</mapChannel></uvMap>"
            "<child><map class='reference'>scripted</map></child></map></mapDefinition>"),
        "");
    SettableShadeContext ctx;
    // A frame turned off the axes, with lengths other than 1.
    const Dir T = Dir(2, 0, 0), B = Dir(0, 0.6f, 0.8f) * 3.f, N = Dir(0, -0.8f, 0.6f) * 0.5f;
    // The index is the map channel. Channel 0 gets the skewed lengths and channel 2 plain axes, so
    // the maps "n" and "two" can be told apart by the basis they use.
    ctx.bumpBases = {BumpBase{T, B, N}, BumpBase{}, BumpBase{Dir(1, 0, 0), Dir(0, 1, 0), Dir(0, 0, 1)}};

    const Answer a = evaluate(*run.map("n").map, ctx);
    EXPECT_EQ(a.color, Rgb(0.2f, 0.4f, 0.6f));
    EXPECT_EQ(a.colorAlpha, 0.25f);
    EXPECT_EQ(a.mono, 0.7f);
    EXPECT_EQ(a.monoAlpha, 0.25f);

    // A plain colour as the child: nothing to pass through.
    const Answer p = evaluate(*run.map("plain").map, ctx);
    // The answer is a fixed red, not the 0.5 0.5 1 written in the definition.
    EXPECT_EQ(p.color, Rgb(1, 0, 0));
    EXPECT_EQ(p.colorAlpha, 0.f);
    EXPECT_EQ(p.mono, 0.f);
    EXPECT_EQ(p.monoAlpha, 0.f);
    EXPECT_EQ(p.bump, Dir(0, 0, 0));

    struct Case {
        Rgb color;
        Dir bump; // added to the unit normal
    };
    // The unit versions of T, N and B. Expected bumps are built from these, so the map has to
    // normalize the basis it is given.
    const Dir t = Dir(1, 0, 0), n = Dir(0, -0.8f, 0.6f), b = Dir(0, 0.6f, 0.8f);
    // A colour decodes as c * 2 - 1 along t, b and n, is normalized, and the unit normal is
    // subtracted. (1, 1, 0.5) decodes to (1, 1, 0), which has length sqrt(2), hence the factor
    // sqrt(0.5). Mid grey decodes to the zero vector, which cannot be normalized, so no bump is
    // expected.
    const Case cases[] = {
        {Rgb(0.5f, 0.5f, 1), Dir(0, 0, 0)},
        {Rgb(1, 0.5f, 0.5f), t - n},
        {Rgb(0.5f, 0, 0.5f), -b - n},
        {Rgb(0.75f, 0.5f, 0.5f + 0.5f * std::sqrt(0.75f)), (t * 0.5f + n * std::sqrt(0.75f)) - n},
        {Rgb(1, 1, 0.5f), (t + b) * std::sqrt(0.5f) - n},
        {Rgb(0.5f, 0.5f, 0.5f), Dir(0, 0, 0)}, // names no direction
    };
    for (const Case& c : cases) {
        child->color = c.color;
        child->alpha = 0.f; // the child's alpha has no effect on the bump
        const Dir got = run.map("n").map->evalBump(ctx, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], c.bump[i], 1e-5f) << c.color.x << " " << c.color.y << " " << c.color.z;
        EXPECT_NEAR(length(normalize(N) + got), 1.f, 1e-5f) << "bumps a unit normal to a unit normal";
    }
    // A point without a basis for the channel.
    child->color = Rgb(1, 0.5f, 0.5f);
    ctx.bumpBases = {};
    EXPECT_EQ(run.map("n").map->evalBump(ctx, nullptr), Dir(0, 0, 0));
    // The mapper's channel is the one asked for.
    ctx.bumpBases = {BumpBase{}, BumpBase{}, BumpBase{Dir(1, 0, 0), Dir(0, 1, 0), Dir(0, 0, 1)}};
    // The colour still decodes to t, so with the axis-aligned basis of channel 2 the bump is t - n
    // = (1, 0, -1).
    const Dir two = run.map("two").map->evalBump(ctx, nullptr);
    EXPECT_EQ(ctx.lastChannel, 2);
    EXPECT_NEAR(two.x, 1.f, 1e-6f);
    EXPECT_NEAR(two.z, -1.f, 1e-6f);
}

TEST(NoiseMap, PerlinOctavesAndLevels) {
    struct Case {
        const char* levels; // "" when absent
        // Recomputes the octave sum from perlin itself, so this test pins the summing and the
        // reading of levels, not the noise function. An absent or unreadable levels counts as 1,
        // unlike size, where 1.7x is an error.
        float expected(const Dir& p) const {
            const std::string l = levels;
            if (l == "" || l == "1" || l == "nan" || l == "x1.7" || l == "1.7x") return perlin(p) * 0.5f + 0.5f;
            // Octave k has amplitude 0.5^k and frequency 2^k, and the fractional part scales the
            // last one: the third octave of 2.5 weighs 0.25 * 0.5 = 0.125.
            if (l == "2.5") return (perlin(p) + 0.5f * perlin(p + p) + 0.125f * perlin(p * 4.f)) * 0.5f + 0.5f;
            if (l == "0.5") return 0.5f * perlin(p) * 0.5f + 0.5f;
            if (l == "0" || l == "-0.5" || l == "-inf") return 0.5f;
            // 24 octaves and more: the whole sum.
            float sum = 0.f, amplitude = 1.f;
            Dir q = p;
            // With perlin inside -1 to 1, all octaves after the 24th together add at most 2^-23,
            // well below the tolerance of 1e-6. One sum therefore serves 24, 1e9 and inf alike.
            for (int i = 0; i < 24; ++i, q = q + q, amplitude *= 0.5f) sum += perlin(q) * amplitude;
            return sum * 0.5f + 0.5f;
        }
    };
    const Case cases[] = {{""},     {"1"},    {"2.5"}, {"0.5"}, {"0"},   {"-0.5"}, {"nan"},
                          {"1.7x"}, {"x1.7"}, {"24"},  {"1e9"}, {"inf"}, {"-inf"}};
    const Pos points[] = {Pos(0.3f, 0.7f, 0.1f), Pos(1.37f, 2.9f, 0.55f), Pos(4.1f, 0.2f, 0.9f)};
    for (const Case& c : cases) {
        MtlRun run;
        const std::string levels = *c.levels ? std::string("<levels>") + c.levels + "</levels>" : "";
        // The phase element is accepted, but the expected value does not depend on it.
        const IMap& map = readMap(run, std::string("<map class='noise'><type>perlin</type><size>0.5</size>") + levels +
                                           "<phase>3</phase>" + WORLD + "</map>");
        for (const Pos& t : points) {
            // Noise divides by its size, so a larger size means coarser noise, the opposite of the
            // checker.
            const Dir p(t.x / 0.5f, t.y / 0.5f, t.z / 0.5f);
            expectGrey(evaluate(map, at(t)), c.expected(p), std::string("levels '") + c.levels + "'", 1e-6f);
        }
    }
}

TEST(NoiseMap, PerlinAtLatticePointsAndEdges) {
    MtlRun run;
    // Levels 3.5 evaluates four octaves, at 1, 2, 4 and 8 times the scaled point. For z = 3e38 the
    // scaled value is 1.5e38, its double still fits a float, and the third octave at 6e38
    // overflows to infinity. The other coordinates stay whole, so the octaves before it are 0 too.
    const IMap& map =
        readMap(run, std::string("<map class='noise'><type>perlin</type><size>2</size><levels>3.5</levels>") + WORLD +
                         "</map>");
    // Scaled coordinates all whole numbers: every octave is 0.
    for (const Pos& t : {Pos(0, 0, 0), Pos(2, 4, -6), Pos(-2, -512, 1024), Pos(1e30f, -1e30f, 1e30f)})
        expectGrey(evaluate(map, at(t)), 0.5f, "lattice point " + std::to_string(t.x));
    // Coordinates that are not finite add nothing; an octave that overflows to infinity adds nothing.
    for (const Pos& t : {Pos(NaN, 0.3f, 0.3f), Pos(INF, 0.3f, 0.3f), Pos(0.3f, -INF, 0.3f), Pos(2, 4, 3e38f)})
        expectGrey(evaluate(map, at(t)), 0.5f, "edge " + std::to_string(t.x) + " " + std::to_string(t.z));

    // The gradient noise itself: continuous across cell walls (also across 0), periodic over 256 cells, bounded.
    for (const float x : {-2.f, -1.f, 0.f, 1.f, 255.f, 256.f}) {
        EXPECT_NEAR(perlin(Dir(x - 1e-4f, 0.3f, 0.6f)), perlin(Dir(x + 1e-4f, 0.3f, 0.6f)), 1e-3f) << x;
        EXPECT_EQ(perlin(Dir(x, 2.f, -7.f)), 0.f) << x;
    }
    // Both pairs differ by whole periods: -255.75 + 256 = 0.25, and 512.5 is two periods above
    // 0.5.
    EXPECT_EQ(perlin(Dir(-255.75f, 0.5f, -0.25f)), perlin(Dir(0.25f, 0.5f, -0.25f)));
    EXPECT_EQ(perlin(Dir(256.25f, 512.5f, 0.75f)), perlin(Dir(0.25f, 0.5f, 0.75f)));
    float low = 0.f, high = 0.f;
    for (int i = 0; i < 20000; ++i) {
        // x runs to about 274 and so passes a full period, while the unrelated remainders 97 and
        // 13 keep y and z from moving in step with it.
        const float v = perlin(Dir(float(i) * 0.0137f, float(i % 97) * 0.173f, float(i % 13) * 0.29f - 1.f));
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_GE(low, -1.f);
    EXPECT_LE(high, 1.f);
    // A function that returned 0 everywhere would pass all the checks above; these two limits rule
    // it out.
    EXPECT_LT(low, -0.3f) << "the noise varies";
    EXPECT_GT(high, 0.3f);
}

TEST(NoiseMap, CellularTypeTakesTheShadersValue) {
    MtlRun run;
    const IMap& map = readMap(run, "<map class='noise'><type>cellular</type><size>0.25</size><levels>5</levels>"
                                   "<uvMap><mode>local</mode><scale>2 2 2</scale></uvMap></map>");
    const auto& noise = dynamic_cast<const NoiseMap&>(map);
    EXPECT_EQ(noise.cellularShader().size(), 0.25f);
    EXPECT_EQ(noise.cellularShader().variant(), 0);
    EXPECT_EQ(noise.cellularShader().uvMapper().mode, UvMapper::Mode::Local);
    for (const Pos& t : {Pos(0.1f, 0.2f, 0.3f), Pos(-3.3f, 7.1f, 0.05f)}) {
        const SettableShadeContext ctx = at(t);
        // The mapper's scale of 2 and the size of 0.25 combine to a factor of 8, so 0.1 is looked
        // up at 0.8. The five levels do not enter the value of the cellular type.
        const float expected = CellularShader::evalAt(Pos(t.x * 2.f / 0.25f, t.y * 2.f / 0.25f, t.z * 2.f / 0.25f));
        expectGrey(evaluate(map, ctx), expected, "cellular", 1e-6f);
    }
    EXPECT_EQ(map.name(), "NoiseMap");
}

TEST(ProceduralMaps, BadInputNamesItsElement) {
    struct Case {
        const char* map;
        // Only the start is compared, because the failure text goes on to name the element, which
        // is checked separately. A missing child is reported at the parent map, a bad value at the
        // child holding it.
        const char* message; // the start of the failure
        const char* element;
    };
    const Case cases[] = {
        {"<map class='data'><mode>normal</mode></map>",
         "Unknown value of data mode('normal'). Allowed values are: 'uvw', 'shadingNormal', 'geometryNormal', "
         "'dotProduct', 'zDepth', 'dUvw', ",
         "mode"},
        {"<map class='data'/>", "Element 'map' must have a child 'mode'", "map"},
        {"<map class='falloff'><mode>camera</mode><axis>0 0 1</axis></map>",
         "Unknown value of mode('camera'). Allowed values are: 'view', 'local', 'world', ", "mode"},
        {"<map class='falloff'><mode>view</mode></map>", "Element 'map' must have a child 'axis'", "map"},
        {"<map class='falloff'><mode>view</mode><axis>0 0 1</axis><uvMap><mode>uvw</mode></uvMap></map>",
         "Unexpected element 'uvMap' in 'map'", "uvMap"},
        {"<map class='falloff'><mode>world</mode><axis>up</axis></map>",
         "Invalid value of axis('up'): must be three finite numbers", "axis"},
        {"<map class='falloff'><mode>local</mode><axis>0 nan 1</axis></map>", "Invalid value of axis('0 nan 1')",
         "axis"},
        {"<map class='falloff'><mode>local</mode><axis>0 0 1x</axis></map>", "Invalid value of axis('0 0 1x')", "axis"},
        {"<map class='gradient'><mode>diagonal</mode></map>",
         "Unknown value of mode('diagonal'). Allowed values are: 'u', 'v', 'radial', ", "mode"},
        {"<map class='gradient'/>", "Element 'map' must have a child 'mode'", "map"},
        {"<map class='checker'/>", "Element 'map' must have a child 'size'", "map"},
        {"<map class='checker'><size>1</size><uvMap><mode>uvw</mode></uvMap></map>",
         "Unexpected element 'uvMap' in 'map'", "uvMap"},
        {"<map class='checker'><size>0</size></map>",
         "Invalid value of size('0'): must be a finite number other than 0", "size"},
        {"<map class='checker'><size>nan</size></map>", "Invalid value of size('nan')", "size"},
        {"<map class='checker'><size>inf</size></map>", "Invalid value of size('inf')", "size"},
        {"<map class='checker'><size>big</size></map>", "Invalid value of size('big')", "size"},
        {"<map class='checker'><size>1.7x</size></map>", "Invalid value of size('1.7x')", "size"},
        {"<map class='noise'><type>simplex</type><size>1</size></map>",
         "Unknown value of mode('simplex'). Allowed values are: 'perlin', 'cellular', ", "type"},
        {"<map class='noise'><size>1</size></map>", "Element 'map' must have a child 'type'", "map"},
        {"<map class='noise'><type>perlin</type></map>", "Element 'map' must have a child 'size'", "map"},
        {"<map class='noise'><type>perlin</type><size>0</size></map>", "Invalid value of size('0')", "size"},
        {"<map class='noise'><type>cellular</type><size>-inf</size></map>", "Invalid value of size('-inf')", "size"},
        {"<map class='noise'><type>perlin</type><size>x</size></map>", "Invalid value of size('x')", "size"},
        {"<map class='normal'/>", "Element 'map' must have a child 'child'", "map"},
        {"<map class='normal'><child/></map>", "Empty color/map node", "child"},
    };
    for (const Case& c : cases) {
        MtlRun run;
        const std::string got = run.readDefs(std::string("<mapDefinition name='m'>") + c.map + "</mapDefinition>");
        EXPECT_TRUE(startsWith(got, c.message)) << c.map << "\n got: " << got << "\nwant: " << c.message;
        EXPECT_NE(got.find(std::string("element '") + c.element + "'"), std::string::npos)
            << c.map << "\n got: " << got;
        // A definition that fails must not leave a map behind under its name.
        EXPECT_EQ(run.maps.find("m"), nullptr) << c.map;
    }
}

TEST(ProceduralMaps, SharedMapsGiveTheSameValuesOnManyThreads) {
    MtlRun run;
    ASSERT_EQ(run.readDefs(std::string("<mapDefinition name='perlin'><map "
                                       "class='noise'><type>perlin</type><size>0.3</size><levels>6.5</levels>") +
                           WORLD +
                           "</map></mapDefinition><mapDefinition name='cells'><map "
                           "class='noise'><type>cellular</type><size>0.3</size>" +
                           WORLD + "</map></mapDefinition><mapDefinition name='checker'>" + worldChecker("3") +
                           "</mapDefinition>"),
              "");
    const char* names[] = {"perlin", "cells", "checker"};
    // Every call has its own output and builds its own contexts, so the threads share only the run
    // and its maps. The name lookup sits inside the loop and is therefore exercised concurrently
    // as well.
    auto sweep = [&](std::vector<float>& out) {
        for (const char* name : names)
            for (int i = 0; i < 500; ++i) {
                const SettableShadeContext ctx =
                    at(Pos(float(i) * 0.071f - 9.f, float(i % 37) * 0.13f, float(i % 11) * -0.21f));
                float alpha = 0;
                out.push_back(run.map(name).map->evalMono(ctx, nullptr, alpha));
            }
    };
    std::vector<float> alone;
    sweep(alone);
    // Sized before any thread starts and not resized afterwards, since each thread appends through
    // a reference to its own element.
    std::vector<std::vector<float>> results(8);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&] { sweep(r); });
    // All threads must be joined before their results are read, and a thread destroyed while still
    // joinable would end the program.
    for (auto& t : threads) t.join();
    // Vector equality is exact, with no tolerance: the same map at the same point has to give the
    // identical float on every thread.
    for (const auto& r : results) EXPECT_EQ(r, alone);
}
