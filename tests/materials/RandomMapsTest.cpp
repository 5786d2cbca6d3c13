/*
 * Checks the maps that vary by object: MultiMap, which picks one of several slots, and
 * UvwRandomizerMap, which shifts, turns and scales the coordinates of an input map. Some tests
 * read XML through an MtlRun and evaluate the finished maps, with ids and coordinates set on a
 * SettableShadeContext. Others drive MultiMapShader and UvwRandomizerShader directly with integer
 * keys, which allows ranges and frequencies that are awkward to write as settings. Results depend
 * on the key or id and the seed alone, so the tests can demand exact repeats and count which slots
 * or values are reached.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "support/SettableShadeContext.h"
#include "maps/MultiMap.h"
#include "maps/UvwRandomizerMap.h"
#include "support/MtlFixture.h"
#include "support/TestImages.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace halvet_test;

namespace {

// NaN compares unequal even to itself, so the tables use it as input and the tests check
// finiteness or a fallback instead of comparing with it.
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Inserts its arguments unescaped, so settings can carry whole elements, and name and cls must not
// contain a single quote.
std::string def(const std::string& name, const std::string& cls, const std::string& settings) {
    return "<mapDefinition name='" + name + "'><map class='" + cls + "'>" + settings + "</map></mapDefinition>";
}

/// Four slots of distinct plain colours: slot i is (i / 4, 1, 0).
std::string fourSlots(const char* frequencies[4] = nullptr) {
    // The red values 0, 0.25, 0.5 and 0.75 are exact in binary and in the six decimals of
    // std::to_string, so slotOf() can recover the index from a colour.
    std::string s;
    for (int i = 0; i < 4; ++i) {
        s += "<slot><item>" + std::to_string(i / 4.f) + " 1 0</item>";
        // A null entry leaves the frequency element out of that slot, and a null array leaves it
        // out of them all, which is how the default frequency is tested.
        if (frequencies && frequencies[i]) s += std::string("<frequency>") + frequencies[i] + "</frequency>";
        s += "</slot>";
    }
    return s;
}

// A map of the wrong class ends the test with an exception, as no valid reference could be
// returned. The result belongs to run and must not be used after it.
template <class T> const T& mapOf(const MtlRun& run, const char* name) {
    const auto* m = dynamic_cast<const T*>(run.map(name).map.get());
    if (!m) throw std::runtime_error(std::string("wrong class: ") + name);
    return *m;
}

/// The slot a colour of fourSlots() came from.
int slotOf(const Rgb& c) { return int(std::lround(c.x * 4.f)); }

/// A slot answering a fixed colour and alpha.
class FixedSlot final : public IMultiMapSlot {
public:
    FixedSlot(const Rgb& c, float a) : mColor(c), mAlpha(a) {}
    Rgb evalColor(MapEvalData& d) override {
        *d.alpha = mAlpha;
        return mColor;
    }
    // Derives the number from the same colour that evalColor returns, so both calls agree for a
    // slot.
    float evalMono(MapEvalData& d) override {
        *d.alpha = mAlpha;
        return monoOf(mColor);
    }
    Dir evalBump(MapEvalData&) override { return Dir(0, 0, 0); }
    bool isMap() const override { return false; }
    Rgb getColor() const override { return mColor; }

private:
    Rgb mColor;
    float mAlpha;
};

} // namespace

TEST(MultiMap, ReadsModesFrequenciesMixAndSeed) {
    MtlRun run;
    // Covers a valid number, unparsable text, a missing element and a fraction. The second and
    // third both become 1, which gives 2, 1, 1, 0.5.
    const char* freqs[4] = {"2", "x", nullptr, "0.5"};
    // Besides 'multi', the class name 'SELECT' has to produce a MultiMap, as "ids" is checked for
    // the same type and name below.
    ASSERT_EQ(run.readDefs(def("prim", "multi", "<mode>Primitive</mode>" + fourSlots(freqs)) +
                           def("ids", "SELECT", "<mode>MaterialId</mode><seed>7</seed>" + fourSlots(freqs)) +
                           def("mixMinOnly", "multi",
                               "<mode>Instance</mode><mixMin>0.2</mixMin><seed>12abc</seed>" + fourSlots()) +
                           def("mixMaxOnly", "multi", "<mode>Instance</mode><mixMax>0.7</mixMax>" + fourSlots()) +
                           def("mixBoth", "multi",
                               "<mode>ComponentId</mode><mixMin>0.2</mixMin><mixMax>0.7</mixMax><hueRandomization>0.3</"
                               "hueRandomization>"
                               "<gammaRandomization>0.4</gammaRandomization><seed>18446744073709551615</seed>" +
                                   fourSlots())),
              "");
    // Holds the settings expected after reading. Frequencies are empty for MaterialId, where the
    // id chooses the slot, even though the XML lists some. A mix range needs both ends: mixMin or
    // mixMax alone leaves both at 0. The seed "12abc" falls back to 1234, while
    // 18446744073709551615, the largest 64-bit value, must be kept in full.
    struct Case {
        const char* name;
        RandomizerMode mode;
        std::uint64_t seed;
        Optional<Stack<float>> frequencies;
        float mixMin, mixMax, hue, gamma;
    } cases[] = {
        {"prim", RandomizerMode::Primitive, 1234, Stack<float>{2, 1, 1, 0.5f}, 0, 0, 0, 0},
        {"ids", RandomizerMode::MaterialId, 7, {}, 0, 0, 0, 0},
        {"mixMinOnly", RandomizerMode::Instance, 1234, Stack<float>{1, 1, 1, 1}, 0, 0, 0, 0},
        {"mixMaxOnly", RandomizerMode::Instance, 1234, Stack<float>{1, 1, 1, 1}, 0, 0, 0, 0},
        {"mixBoth", RandomizerMode::ComponentId, 18446744073709551615ULL, Stack<float>{1, 1, 1, 1}, 0.2f, 0.7f, 0.3f,
         0.4f},
    };
    for (const Case& c : cases) {
        const MultiMap& m = mapOf<MultiMap>(run, c.name);
        EXPECT_EQ(m.name(), "MultiMap");
        EXPECT_EQ(m.randomizer().mode, c.mode) << c.name;
        EXPECT_EQ(m.randomizer().seed, c.seed) << c.name;
        EXPECT_EQ(m.frequencies(), c.frequencies) << c.name;
        EXPECT_EQ(m.shader().slotCount(), 4u) << c.name;
        EXPECT_EQ(m.shader().mixMin, c.mixMin) << c.name;
        EXPECT_EQ(m.shader().mixMax, c.mixMax) << c.name;
        EXPECT_EQ(m.shader().hueRandomization, c.hue) << c.name;
        EXPECT_EQ(m.shader().gammaRandomization, c.gamma) << c.name;
    }
}

TEST(MultiMap, PicksSlotsByIdOrByFrequency) {
    MtlRun run;
    // With all the weight on the third slot, index 2 must come out for any instance.
    const char* onlyThird[4] = {"0", "0", "1", "0"};
    ASSERT_EQ(run.readDefs(def("ids", "multi", "<mode>MaterialId</mode>" + fourSlots()) +
                           def("third", "multi", "<mode>Instance</mode>" + fourSlots(onlyThird)) +
                           def("even", "multi", "<mode>Instance</mode>" + fourSlots()) +
                           def("prim", "multi", "<mode>Primitive</mode><seed>5</seed>" + fourSlots())),
              "");
    SettableShadeContext ctx;
    float alpha = -1;
    // MaterialId: slot id mod 4, whatever the seed; a missing id (-1) falls back to slot 0, never below.
    for (int id = -1; id < 9; ++id) {
        ctx.meshComponent.materialId = id;
        const Rgb c = run.map("ids").map->evalColor(ctx, nullptr, alpha);
        // The negative id is handled apart because -1 % 4 is -1 in C++, which is not a slot.
        EXPECT_EQ(slotOf(c), id < 0 ? 0 : id % 4) << id;
        EXPECT_EQ(alpha, 1.f);
    }
    // Collects the slots that "even" reaches over 64 instances. A set is enough, since the test
    // asks that each slot occurs and not how often.
    std::set<int> seen;
    for (int instance = 0; instance < 64; ++instance) {
        ctx.primitiveIds[std::size_t(PrimitiveIdType::Instance)] = instance;
        EXPECT_EQ(slotOf(run.map("third").map->evalColor(ctx, nullptr, alpha)), 2) << instance;
        seen.insert(slotOf(run.map("even").map->evalColor(ctx, nullptr, alpha)));
    }
    EXPECT_EQ(seen.size(), 4u) << "equal frequencies reach every slot";

    // A plain colour slot: alpha 1, its mean as mono, no bump.
    ctx.primitiveIds[std::size_t(PrimitiveIdType::Primitive)] = 3;
    // The colour and the number are evaluated separately, so the mean matches only if both calls
    // pick the same slot for primitive 3.
    const Rgb c = run.map("prim").map->evalColor(ctx, nullptr, alpha);
    EXPECT_NEAR(run.map("prim").map->evalMono(ctx, nullptr, alpha), (c.x + c.y + c.z) / 3.f, 1e-6f);
    EXPECT_EQ(alpha, 1.f);
    EXPECT_EQ(run.map("prim").map->evalBump(ctx, nullptr), Dir(0, 0, 0));
}

TEST(MultiMapShader, FaultyFrequenciesAndRangesStayInsideTheSlots) {
    Stack<SharedPtr<IMultiMapSlot>> slots;
    // The slots differ in red only, with 0.2, 0.4 and 0.6, which lets the mixing check below
    // recognise an unblended colour by its x.
    for (int i = 0; i < 3; ++i) slots.push_back(makeSharedPtr<FixedSlot>(Rgb(0.2f * float(i + 1), 0.5f, 0.9f), 1.f));
    // Lists the slots that may be reached for each set of weights. Negative, NaN and infinite
    // negative weights count as zero; if nothing is left, all slots become equal. With one weight
    // for three slots, the slots without a weight are not picked.
    struct Case {
        const char* name;
        Stack<float> frequencies;
        std::set<int> reachable;
    } cases[] = {
        {"all zero: equal", {0, 0, 0}, {0, 1, 2}},
        {"negative and NaN count zero", {-5, NaN, 2}, {2}},
        {"all faulty: equal", {-1, NaN, -std::numeric_limits<float>::infinity()}, {0, 1, 2}},
        {"fewer frequencies than slots", {1}, {0}},
    };
    for (const Case& c : cases) {
        MultiMapShader s;
        s.initialize(slots, std::span<const float>(c.frequencies));
        std::set<int> picked;
        // The unsigned product wraps around, which spreads 300 small keys over the 64-bit range.
        // The comparison with reachable is exact, so a slot that is never reached fails just as a
        // forbidden one does.
        for (std::uint64_t key = 0; key < 300; ++key) picked.insert(s.pick(key * 0x9e3779b97f4a7c15ULL));
        EXPECT_EQ(picked, c.reachable) << c.name;
    }
    MultiMapShader empty;
    empty.initialize({}, std::span<const float>());
    SettableShadeContext ctx;
    float alpha = -1;
    // Holds the address of alpha, so each evaluation through data overwrites the same variable,
    // here and in the checks further down.
    MapEvalData data{&ctx, nullptr, &alpha};
    // Without slots, pick answers -1, and evalColor must handle that index itself: black with
    // alpha 0 instead of an access outside the list.
    EXPECT_EQ(empty.pick(5), -1);
    EXPECT_EQ(empty.evalColor(data, 5), Rgb(0, 0, 0));
    EXPECT_EQ(alpha, 0.f);

    // Mix ranges that hold nothing, and faulty randomisation, leave the picked colour as it is and finite.
    MultiMapShader plain;
    plain.initialize(slots, {});
    // Settings that must change nothing: all zero, a range whose lower end 0.7 lies above its
    // upper end 0.2, and NaN in either end or in the hue and gamma strengths.
    struct Settings {
        float mixMin, mixMax, hue, gamma;
    } neutral[] = {{0, 0, 0, 0}, {0.7f, 0.2f, 0, 0}, {NaN, 1, 0, 0}, {0, NaN, NaN, NaN}};
    // Compares with a shader left at its defaults, key by key, so an unwanted change to the picked
    // slot is caught as well as one to its colour.
    for (const Settings& n : neutral) {
        MultiMapShader s;
        s.initialize(slots, {});
        s.mixMin = n.mixMin;
        s.mixMax = n.mixMax;
        s.hueRandomization = n.hue;
        s.gammaRandomization = n.gamma;
        for (std::uint64_t key = 0; key < 20; ++key)
            EXPECT_EQ(s.evalColor(data, key), plain.evalColor(data, key)) << key;
    }
    // Strengths far beyond a sensible range, or below zero, may give any colour as long as no
    // component becomes infinite or NaN.
    for (const float gamma : {5.f, 1e30f, -3.f}) {
        MultiMapShader s;
        s.initialize(slots, {});
        s.gammaRandomization = gamma;
        s.hueRandomization = 1.f;
        for (std::uint64_t key = 0; key < 50; ++key) {
            const Rgb c = s.evalColor(data, key * 977);
            EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z)) << gamma << " key " << key;
        }
    }
    // A full mix range blends the picked slot towards the next one.
    MultiMapShader mixed;
    mixed.initialize(slots, {});
    mixed.mixMin = 0;
    mixed.mixMax = 1;
    int blended = 0;
    for (std::uint64_t key = 0; key < 30; ++key) {
        const float r = mixed.evalColor(data, key).x;
        // Counts a result when its red is none of the three slot values, within 0.001. For
        // example, 0.3 can only come from a blend.
        blended += std::fabs(r - 0.2f) > 1e-3f && std::fabs(r - 0.4f) > 1e-3f && std::fabs(r - 0.6f) > 1e-3f;
    }
    // Not all 30 keys are required, because a random weight may fall close to one end of the
    // range, or a blend may happen to meet the red of another slot.
    EXPECT_GT(blended, 20);
}

TEST(UvwRandomizerMap, ReadsRangesInRadiansAndItsSeed) {
    MtlRun run;
    const std::string input = "<input><map class='texture'><image>t.png</image></map></input>";
    // The image has to be in the library folder before the definitions that name it are read.
    writeTestImage(run.dir / "lib/t.png", 4, 4, 1, checkerSamples(4, 4));
    ASSERT_EQ(
        run.readDefs(
            def("defaults", "uvwRandomizer", input + "<mode>Instance</mode>") +
            def("set", "uvwRandomizer",
                input + "<mode>ObjectGId</mode><seed>12abc</seed><wRotation><from>0</from><to>90</to><step>45</step>"
                        "</wRotation><uOffset><to>0.5</to></uOffset><vScale><from>2</from><to>x</to></vScale>"
                        "<lockScale>true</lockScale>") +
            def("seeded", "uvwRandomizer", input + "<mode>Primitive</mode><seed>99</seed>")),
        "");
    const UvwRandomizerMap& d = mapOf<UvwRandomizerMap>(run, "defaults");
    EXPECT_EQ(d.name(), "UvwRandomizer");
    EXPECT_EQ(d.randomizer().seed, 1234u);
    const UvwRandomizerShader& ds = d.shader();
    // Offsets and rotation start as the range 0 to 0 and the scales below as 1 to 1, so a
    // randomizer without settings leaves the coordinates unchanged.
    for (const auto* r : {&ds.uOffset, &ds.vOffset, &ds.wRotation})
        EXPECT_EQ((std::array{r->from, r->to, r->step}), (std::array{0.f, 0.f, 0.f}));
    for (const auto* r : {&ds.uScale, &ds.vScale})
        EXPECT_EQ((std::array{r->from, r->to, r->step}), (std::array{1.f, 1.f, 0.f}));
    EXPECT_FALSE(ds.lockScale);
    EXPECT_EQ(ds.pivot, (Vec2{0.5f, 0.5f}));
    ASSERT_NE(d.inputMapper(), nullptr);

    const UvwRandomizerMap& s = mapOf<UvwRandomizerMap>(run, "set");
    EXPECT_EQ(s.randomizer().mode, RandomizerMode::ObjectGId);
    EXPECT_EQ(s.randomizer().seed, 1234u) << "a seed with trailing text keeps the default";
    EXPECT_EQ(s.shader().wRotation.from, 0.f);
    // Angles are given in degrees and stored in radians, the step included: 90 becomes pi / 2 and
    // 45 becomes pi / 4.
    EXPECT_EQ(s.shader().wRotation.to, 1.5707964f);
    EXPECT_EQ(s.shader().wRotation.step, 0.7853982f);
    EXPECT_EQ((std::array{s.shader().uOffset.from, s.shader().uOffset.to}), (std::array{0.f, 0.5f}))
        << "only `to` changes";
    // The unparsable "x" keeps the default upper end of 1. The ends are not sorted afterwards, so
    // the range runs from 2 down to 1.
    EXPECT_EQ((std::array{s.shader().vScale.from, s.shader().vScale.to}), (std::array{2.f, 1.f}));
    EXPECT_TRUE(s.shader().lockScale);
    EXPECT_EQ(mapOf<UvwRandomizerMap>(run, "seeded").randomizer().seed, 99u);
}

TEST(UvwRandomizerMap, InputMapperAppliesOnceAndOffsetsMoveTheInput) {
    MtlRun run;
    writeTestImage(run.dir / "lib/t.png", 4, 4, 1, checkerSamples(4, 4));
    // Tiled twice by its own mapper.
    const std::string tiled = "<map class='texture'><image>t.png</image><interpolation>Nearest</interpolation>"
                              "<uvMap><mode>uvw</mode><scale>2 2 1</scale></uvMap></map>";
    // "alone" is the bare texture and serves as the reference for the others. "shifted" uses the
    // same value for both ends of its range, which makes the offset exactly 0.125 whatever is
    // drawn.
    ASSERT_EQ(run.readDefs("<mapDefinition name='alone'>" + tiled + "</mapDefinition>" +
                           def("defaults", "uvwRandomizer", "<input>" + tiled + "</input><mode>Instance</mode>") +
                           def("shifted", "uvwRandomizer",
                               "<input>" + tiled +
                                   "</input><mode>Instance</mode><uOffset><from>0.125</from><to>0.125</to></uOffset>") +
                           def("colour", "uvwRandomizer", "<input>0.5 0.5 0.5</input><mode>Instance</mode>")),
              "");
    SettableShadeContext ctx;
    float a = -1, b = -1;
    int differs = 0;
    // Walks 49 points that keep away from texel borders. Two tiles of four texels give eight
    // texels per unit, so u = 0.07 lies at 0.56 of a texel and rounding cannot tip it into a
    // neighbour.
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j) {
            const Pos uv(0.07f + 0.13f * float(i), 0.05f + 0.131f * float(j), 0);
            ctx.mapCoords = {uv};
            const Rgb alone = run.map("alone").map->evalColor(ctx, nullptr, a);
            // If the tiling of the input were applied a second time, the texture would repeat four
            // times instead of twice and the colours would differ.
            EXPECT_EQ(run.map("defaults").map->evalColor(ctx, nullptr, b), alone) << uv.x << ", " << uv.y;
            EXPECT_EQ(a, b);
            // Moves the point itself by one texel and samples the bare texture, which gives the
            // colour that "shifted" must show at the unmoved point. The offset therefore acts
            // before the input's tiling; added after it, 0.125 would be only half a texel.
            ctx.mapCoords = {Pos(uv.x + 0.125f, uv.y, 0)};
            const Rgb moved = run.map("alone").map->evalColor(ctx, nullptr, a);
            ctx.mapCoords = {uv};
            EXPECT_EQ(run.map("shifted").map->evalColor(ctx, nullptr, b), moved) << uv.x << ", " << uv.y;
            // Counts the points where the shift changes the colour. Without this, the equality
            // above would also pass on an image too uniform to reveal a missing offset.
            differs += !(moved == alone);
        }
    EXPECT_GT(differs, 10) << "the shift is large enough to show";

    // An input without a mapper of its own: black, alpha 0.
    b = -1;
    EXPECT_EQ(run.map("colour").map->evalColor(ctx, nullptr, b), Rgb(0, 0, 0));
    EXPECT_EQ(b, 0.f);
    b = -1;
    EXPECT_EQ(run.map("colour").map->evalMono(ctx, nullptr, b), 0.f);
    EXPECT_EQ(b, 0.f);
    EXPECT_EQ(run.map("colour").map->evalBump(ctx, nullptr), Dir(0, 0, 0));
}

TEST(UvwRandomizerShader, DrawsWithinRangesAndStepsWithoutIntegers) {
    UvwRandomizerShader s;
    // A step of 0.25 over 0 to 1 allows five values, both ends included.
    s.uOffset = {0, 1, 0.25f};
    s.vOffset = {-1, 1, 0};
    s.uScale = {2, 3, 0};
    s.lockScale = true;
    std::set<float> steps;
    // 200 keys are enough to reach all five steps, and the set comparison below needs them all. It
    // can be exact because multiples of 0.25 have no rounding error.
    for (std::uint64_t key = 0; key < 200; ++key) {
        const float u = s.draw(s.uOffset, key * 7919, 1, 0.f);
        steps.insert(u);
        const float v = s.draw(s.vOffset, key * 7919, 2, 0.f);
        EXPECT_TRUE(v >= -1 && v <= 1) << v;
    }
    EXPECT_EQ(steps, (std::set<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    // Scales lock, w passes, the pivot stays.
    s.vOffset = {};
    // The point sits on the pivot (0.5, 0.5), so scaling cannot move it. What remains is the u
    // offset, a multiple of 0.25, and v stays at exactly 0.5 now that its offset range is cleared.
    const Pos p = s.getUvw(Pos(0.5f, 0.5f, 0.3f), 42);
    EXPECT_NEAR(std::fmod(p.x - 0.5f, 0.25f), 0.f, 1e-6f);
    EXPECT_EQ(p.y, 0.5f);
    EXPECT_EQ(p.z, 0.3f);
    // The same key 42 repeats the same draws, so the offset cancels in q - p and the pure scale is
    // left. The points are one unit apart on both axes; with u's scale between 2 and 3, v must
    // also grow by at least 2, although its own range is still 1 to 1.
    const Pos q = s.getUvw(Pos(1.5f, 1.5f, 0), 42);
    EXPECT_NEAR(q.x - p.x, q.y - p.y, 1e-5f) << "v scaled by u's scale";
    EXPECT_GE(q.y - p.y, 2.f);

    // Steps of any size quantise; a faulty range gives the neutral value.
    struct Case {
        UvwRandomizerShader::Range range;
        float fallback;
        bool exact;
        float expected;
    } cases[] = {
        {{0, 1e30f, 1e-30f}, 0, false, 0},
        {{0, 1, NaN}, 0, false, 0},
        {{0, 1, -2}, 0, false, 0},
        {{NaN, NaN, 0}, 1, true, 1},
        {{0, std::numeric_limits<float>::infinity(), 0}, 1, true, 1},
        {{3, 3, 0}, 1, true, 3},
    };
    for (const Case& c : cases) {
        // The last argument is the neutral value, returned when an end of the range is NaN or
        // infinite. The range 3 to 3 is valid and must give 3, not the fallback 1.
        const float v = s.draw(c.range, 12345, 4, c.fallback);
        EXPECT_TRUE(std::isfinite(v));
        if (c.exact) {
            EXPECT_EQ(v, c.expected);
        }
    }
    // The seed reaches id keys.
    UvwRandomizerShader a, b;
    a.uOffset = b.uOffset = {0, 1, 0};
    b.seed = 1;
    int same = 0;
    // Both shaders get the same small ids and differ in seed alone. If the seed were ignored, all
    // 16 draws would match; fewer than three leaves room for chance.
    for (std::uint64_t id = 0; id < 16; ++id) same += a.draw(a.uOffset, id, 1, 0) == b.draw(b.uOffset, id, 1, 0);
    EXPECT_LT(same, 3);
}

TEST(RandomMaps, BadInputFailsWithItsText) {
    // Pairs a faulty definition with the start of its error text. Slots are counted from zero, so
    // the empty third slot is reported as slot 2. Mode names are case-sensitive, as 'instance' is
    // refused, and a randomizer rejects a uvMap of its own.
    struct Case {
        const char* name;
        std::string defs;
        std::string message;
    } cases[] = {
        {"slot without item",
         def("a", "multi", "<mode>Instance</mode><slot><item>1</item></slot><slot><item>1</item></slot><slot/>"),
         "Invalid MultiMap format, missing item in slot 2 ("},
        {"multi mode", def("a", "multi", "<mode>Object</mode><slot><item>1</item></slot>"),
         "Unknown value of mode('Object'). Allowed values are: 'Primitive', 'Material', 'Instance', 'MaterialId', "
         "'MaterialGId', "
         "'ObjectGId', 'ComponentId', "},
        {"multi without mode", def("a", "multi", "<slot><item>1</item></slot>"),
         "Element 'map' must have a child 'mode'"},
        {"multi without slot", def("a", "multi", "<mode>Instance</mode>"), "Element 'map' must have a child 'slot'"},
        {"randomizer mode", def("a", "uvwRandomizer", "<input>1</input><mode>instance</mode>"),
         "Unknown value of mode('instance'). Allowed values are: 'Primitive', "},
        {"randomizer without input", def("a", "uvwRandomizer", "<mode>Instance</mode>"),
         "Element 'map' must have a child 'input'"},
        {"randomizer without mode", def("a", "uvwRandomizer", "<input>1</input>"),
         "Element 'map' must have a child 'mode'"},
        {"randomizer with uvMap",
         def("a", "uvwRandomizer", "<input>1</input><mode>Instance</mode><uvMap><mode>uvw</mode></uvMap>"),
         "Unexpected element 'uvMap' in 'map'"},
    };
    for (const Case& c : cases) {
        MtlRun run;
        const std::string e = run.readDefs(c.defs);
        // Only the length of the expected text is compared. This lets an entry stop early, as the
        // slot message does at its opening bracket, without fixing what follows.
        EXPECT_EQ(e.substr(0, c.message.size()), c.message) << c.name << ": " << e;
    }
}
