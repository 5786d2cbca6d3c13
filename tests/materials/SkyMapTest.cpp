/*
 * Checks the sky at three levels: map XML read into SkyParams, a SkyShader built straight from
 * parameters and a sun direction, and a map evaluated through shade contexts. The XML tests read
 * their definitions through MtlRun and fetch the result by name with skyOf; readDefs returns the
 * failure text, so an empty string means success. The shader tests mostly compare colours from
 * different directions or settings instead of fixed values. The last test shares one map between
 * threads and checks that its set-up asks for the sun once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <cmath>
#include <limits>
#include <thread>

#include "HalvetCore/OverridableShadeContext.h"
#include "HalvetCore/SunData.h"
#include "maps/SkyMap.h"
#include "support/MtlFixture.h"
#include "support/SettableShadeContext.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace halvet_test;

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();

std::string sky(const std::string& name, const std::string& settings) {
    return "<mapDefinition name='" + name + "'><map class='sky'>" + settings + "</map></mapDefinition>";
}

// dynamic_cast gives null for another map type as well as for a null pointer, so both end in the
// throw. The reference owns nothing: the run has to outlive it.
const SkyMap& skyOf(const MtlRun& run, const char* name) {
    const auto* m = dynamic_cast<const SkyMap*>(run.map(name).map.get());
    if (!m) throw std::runtime_error(std::string("not a sky map: ") + name);
    return *m;
}

/// A unit direction at an elevation (radians) and an azimuth from +x, z up.
Dir at(float elevation, float azimuth = 0) {
    // Elevation alone sets z, and its cosine shrinks x and y so that the length stays 1. at(0, PI)
    // is about (-1, 0, 0), the horizon opposite a sun at azimuth 0.
    return Dir(std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth), std::sin(elevation));
}

SkyShader shader(SkyParams p, const Dir& sun) {
    SkyShader s;
    s.init(p, sun);
    return s;
}

float saturation(const Rgb& c) {
    const float mx = std::max(c.x, std::max(c.y, c.z)), mn = std::min(c.x, std::min(c.y, c.z));
    // Brightness cancels out: (0.2, 0.4, 0.8) gives 0.6 / 0.8 = 0.75, and so does its double.
    // Black gives 0 instead of a division by zero.
    return mx > 0 ? (mx - mn) / mx : 0.f;
}

/// Counts the set-up's question for the sun.
class CountingContext final : public OverridableShadeContext {
public:
    using OverridableShadeContext::OverridableShadeContext;
    const SunParamsSharedWithSky* getSunParams() const override {
        ++sunQueries;
        return OverridableShadeContext::getSunParams();
    }
    // Mutable because getSunParams is const, atomic because eight threads evaluate with the same
    // contexts.
    mutable std::atomic<int> sunQueries{0};
};

} // namespace

TEST(SkyMap, ReadsItsParameters) {
    MtlRun run;
    ASSERT_EQ(run.readDefs(
                  sky("plain", "<groundColor>0.1 0.2 0.3</groundColor>") +
                  sky("set", "<groundColor>0.5 0.5 0.5</groundColor><turbidity>4</turbidity><multiplier>2</multiplier>"
                             "<horizonBlur>0</horizonBlur><skyAffectGround>false</skyAffectGround><mode>preetham</mode>"
                             "<rawafake><anything/></rawafake>") +
                  sky("fake", "<groundColor>0</groundColor><mode>rawafake</mode><rawafake><horizon>1 0 0</horizon>"
                              "<zenith>0 0 1</zenith><sunGlow>0.5</sunGlow><sunSideGlow>x</sunSideGlow></rawafake>") +
                  sky("fakeDefaults", "<groundColor>0</groundColor><mode>rawafake</mode>")),
              "");
    const SkyMap& plain = skyOf(run, "plain");
    EXPECT_EQ(plain.name(), "SkyMap");
    EXPECT_EQ(plain.getUvMapper(), nullptr);
    const SkyParams& p = plain.params();
    EXPECT_EQ(p.model, SkyParams::HOSEK);
    EXPECT_EQ(p.turbidity, 2.5f);
    EXPECT_EQ(p.multiplier, 1.f);
    EXPECT_EQ(p.horizonBlur, 0.1f);
    EXPECT_TRUE(p.skyAffectGround);
    EXPECT_EQ(p.groundColor, Rgb(0.1f, 0.2f, 0.3f));
    const SkyParams& s = skyOf(run, "set").params();
    EXPECT_EQ(s.model, SkyParams::PREETHAM) << "a rawafake element under another model is not even validated";
    EXPECT_EQ((std::array{s.turbidity, s.multiplier, s.horizonBlur}), (std::array{4.f, 2.f, 0.f}));
    EXPECT_FALSE(s.skyAffectGround);
    EXPECT_EQ(s.groundColor, Rgb(0.5f, 0.5f, 0.5f));
    const SkyParams& f = skyOf(run, "fake").params();
    EXPECT_EQ(f.model, SkyParams::RAWAFAKE);
    EXPECT_EQ(f.horizon, Rgb(1, 0, 0));
    EXPECT_EQ(f.zenith, Rgb(0, 0, 1));
    EXPECT_EQ(f.sunGlow, 0.5f);
    // The XML gives "x", which is not a number: the default of 0.2 stays and the read still
    // succeeds.
    EXPECT_EQ(f.sunSideGlow, 0.2f);
    const SkyParams& d = skyOf(run, "fakeDefaults").params();
    EXPECT_EQ(d.zenith, Rgb(16.f / 255.f, 59.f / 255.f, 132.f / 255.f));
    EXPECT_EQ(d.horizon, Rgb(73.f / 255.f, 115.f / 255.f, 139.f / 255.f));
    EXPECT_EQ((std::array{d.sunGlow, d.sunSideGlow}), (std::array{1.f, 0.2f}));

    for (const auto& [defs, message] :
         {std::pair<std::string, std::string>{
              sky("a", "<groundColor>0</groundColor><mode>Hosek</mode>"),
              "Unknown value of mode('Hosek'). Allowed values are: 'preetham', 'rawafake', 'hosek', "},
          {sky("a", "<turbidity>3</turbidity>"), "Element 'map' must have a child 'groundColor'"},
          {sky("a", "<groundColor>0</groundColor><mode>rawafake</mode><rawafake><glow>1</glow></rawafake>"),
           "Unexpected element 'glow' in 'rawafake'"}}) {
        // A fresh run per case lets the cases share the name "a" without touching one another. The
        // capital letter in 'Hosek' is enough for a refusal, as mode names are case-sensitive.
        MtlRun bad;
        const std::string e = bad.readDefs(defs);
        EXPECT_EQ(e.substr(0, message.size()), message) << e;
    }
}

TEST(SkyShader, AnalyticSkyLooksLikeASky) {
    SkyParams p;
    p.model = SkyParams::PREETHAM;
    const SkyShader noon = shader(p, at(1.2f));
    // The horizon sample sits 0.02 radians up, on the side away from the sun, so the sun's
    // surroundings do not distort the comparison.
    const Rgb zenith = noon.evalSky(Dir(0, 0, 1)), horizon = noon.evalSky(at(0.02f, PI));
    EXPECT_GT(zenith.z / zenith.x, horizon.z / horizon.x) << "the zenith is bluer than the horizon";
    EXPECT_GT(zenith.z, zenith.x);

    const SkyShader low = shader(p, at(0.05f, 0));
    const Rgb towards = low.evalSky(at(0.1f, 0.3f)), away = low.evalSky(at(0.1f, PI));
    EXPECT_GT(towards.x / towards.z, away.x / away.z) << "a low sun warms its side";

    SkyParams clear = p, hazy = p;
    clear.turbidity = 1;
    hazy.turbidity = 10;
    EXPECT_LT(saturation(shader(hazy, at(0.8f)).evalSky(at(0.6f, PI))),
              saturation(shader(clear, at(0.8f)).evalSky(at(0.6f, PI))))
        << "turbidity 10 is paler";

    SkyParams doubled = p;
    doubled.multiplier = 2;
    for (const Dir& d : {Dir(0, 0, 1), at(0.3f, 1.f), at(-0.5f)}) {
        const Rgb a = noon.evalSky(d), b = shader(doubled, at(1.2f)).evalSky(d);
        // The tolerance grows with the value: for a[k] = 9 it is 1e-4. One of the directions,
        // at(-0.5f), points at the ground, so the multiplier has to scale that too.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b[k], 2.f * a[k], 1e-5f * (1.f + a[k]));
    }
}

TEST(SkyShader, GroundHorizonAndFaultyInputs) {
    SkyParams p;
    p.groundColor = Rgb(0.3f, 0.2f, 0.1f);
    p.skyAffectGround = false;
    const SkyShader plain = shader(p, at(0.7f));
    EXPECT_EQ(plain.evalSky(at(-0.5f, 2.f)), p.groundColor);
    // Within the blur the ground fades into the sky; a blur of 0 or below is a hard horizon.
    const Rgb blurred = plain.evalSky(at(-0.05f, 2.f));
    EXPECT_FALSE(blurred == p.groundColor);
    for (const float blur : {0.f, -1.f, NaN}) {
        SkyParams hard = p;
        hard.horizonBlur = blur;
        // A thousandth of a radian below the horizon is where a blur of 0.1 would still mix in the
        // sky, so getting the pure ground colour shows there is no blending.
        EXPECT_EQ(shader(hard, at(0.7f)).evalSky(at(-0.001f, 2.f)), p.groundColor) << blur;
    }
    // Lit by the sky, the ground follows the sky's light.
    SkyParams lit = p;
    lit.skyAffectGround = true;
    const Rgb litGround = shader(lit, at(0.7f)).evalSky(at(-0.5f));
    EXPECT_GT(litGround.x, 0.f);
    EXPECT_GT(litGround.x, shader(lit, at(0.05f)).evalSky(at(-0.5f)).x) << "a higher sun lights the ground more";

    // The rawafake gradient: its zenith straight up, its horizon at the horizon, away from the sun.
    SkyParams fake;
    fake.model = SkyParams::RAWAFAKE;
    fake.zenith = Rgb(0, 0, 1);
    fake.horizon = Rgb(1, 0, 0);
    const SkyShader f = shader(fake, at(0.3f, 0));
    const Rgb up = f.evalSky(Dir(0, 0, 1)), edge = f.evalSky(at(0.f, PI));
    EXPECT_NEAR(up.z, 1.f, 0.02f);
    EXPECT_NEAR(up.x, 0.f, 0.02f);
    EXPECT_NEAR(edge.x, 1.f, 0.05f);
    EXPECT_NEAR(edge.z, 0.f, 0.05f);
    // Green is 0 in both the zenith and the horizon colour, so more green here has to come from
    // the glow.
    EXPECT_GT(f.evalSky(at(0.3f, 0)).y, edge.y) << "the glow about the sun";

    // Every model finite, for every sun (below the horizon, zero, faulty settings) and direction.
    const Dir suns[] = {at(1.2f), at(0.f), at(-0.05f), at(-1.4f), Dir(0, 0, 0), Dir(NaN, 0, 1)};
    for (const SkyParams::Model model : {SkyParams::PREETHAM, SkyParams::RAWAFAKE, SkyParams::HOSEK})
        for (const float turbidity : {1.f, 10.f, 0.f, 100.f, NaN})
            for (const Dir& sun : suns) {
                SkyParams q;
                q.model = model;
                q.turbidity = turbidity;
                q.sunGlow = NaN;
                const SkyShader s = shader(q, sun);
                for (int i = -8; i <= 8; ++i)
                    for (int j = 0; j < 8; ++j) {
                        // Elevations run from -1.52 to 1.52 radians, just short of straight down
                        // and straight up, and azimuths from 0 to 5.6, nearly a full turn: 136
                        // directions per shader.
                        const Rgb c = s.evalSky(at(float(i) * 0.19f, float(j) * 0.8f));
                        for (int k = 0; k < 3; ++k)
                            ASSERT_TRUE(std::isfinite(c[k]) && c[k] >= 0) << model << " " << turbidity;
                    }
                // A zero direction has no elevation of its own; it must give the same colour as
                // straight up.
                EXPECT_EQ(s.evalSky(Dir(0, 0, 0)), s.evalSky(Dir(0, 0, 1)));
            }
    // A sun far below the horizon leaves the sky dark, and a zero sun stands at the zenith.
    SkyParams night;
    night.model = SkyParams::PREETHAM;
    EXPECT_EQ(shader(night, at(-1.f)).evalSky(Dir(0, 0, 1)), Rgb(0, 0, 0));
    EXPECT_EQ(shader(night, Dir(0, 0, 0)).sunDirection(), Dir(0, 0, 1));
    for (const float m : {NaN, std::numeric_limits<float>::infinity()}) {
        SkyParams q;
        q.multiplier = m;
        EXPECT_EQ(shader(q, at(0.5f)).evalSky(Dir(0, 0, 1)), Rgb(0, 0, 0));
    }
}

TEST(SkyMap, SetsUpOnceFromTheScenesSunUnderManyThreads) {
    MtlRun run;
    ASSERT_EQ(run.readDefs(sky("s", "<groundColor>0.2</groundColor><mode>preetham</mode>")), "");
    SunParamsSharedWithSky sun;
    sun.dirTo = normalize(Dir(1, 0, 0.3f));
    std::array<SettableShadeContext, 64> points;
    // Elevations go from -0.5 to 2.65 radians, so the points cover the ground, the sky and
    // directions past the zenith.
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].sun = &sun;
        points[i].ray.direction = at(float(i) * 0.05f - 0.5f, float(i) * 0.3f);
    }
    // A serial reference from a second reading of the same library.
    MtlRun serialRun;
    // The reference needs a map of its own: evaluating the first run's map here would finish its
    // set-up before the threads start, and they would no longer compete for it.
    ASSERT_EQ(serialRun.readDefs(sky("s", "<groundColor>0.2</groundColor><mode>preetham</mode>")), "");
    Stack<Rgb> serial;
    float alpha = -1;
    for (const auto& p : points) serial.push_back(serialRun.map("s").map->evalColor(p, nullptr, alpha));
    EXPECT_EQ(alpha, 1.f);

    const IMap& map = *run.map("s").map;
    // The atomic counter makes CountingContext neither copyable nor movable. A deque builds its
    // elements in place and does not move them as it grows, unlike a vector.
    std::deque<CountingContext> counted;
    for (const auto& p : points) counted.emplace_back(p);
    // Holds the threads back until all are started, so that their first evaluations overlap.
    std::atomic<bool> go{false};
    // Sized up front: each thread appends to its own slot and needs no lock.
    Stack<Stack<Rgb>> results(8);
    Stack<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            float a = 0;
            for (const auto& c : counted) results[std::size_t(t)].push_back(map.evalColor(c, nullptr, a));
        });
    go = true;
    for (auto& t : threads) t.join();
    int queries = 0;
    for (const auto& c : counted) queries += c.sunQueries.load();
    // Eight threads times 64 contexts make 512 evaluations, yet the sun is asked for once in
    // total, whichever context comes first.
    EXPECT_EQ(queries, 1) << "one set-up";
    for (const auto& r : results) EXPECT_EQ(r, serial);
    // Mono: the mean of the colour; bump: none, without setting anything up.
    const Rgb c = map.evalColor(points[3], nullptr, alpha);
    // Compared exactly, so the form of the sum matters: adding first and then dividing by 3 could
    // round differently.
    EXPECT_EQ(map.evalMono(points[3], nullptr, alpha), c.x * ONE_THIRD + c.y * ONE_THIRD + c.z * ONE_THIRD);
    EXPECT_EQ(map.evalBump(points[3], nullptr), Dir(0, 0, 0));
}
