/*
 * Checks the maps of class 'ao' and 'roundEdges' from their XML settings through to the values
 * they return. Definitions are built as text and read by an MtlRun, which then hands out the
 * finished maps by name. A SettableShadeContext stands for the shaded point: its probeScript
 * answers the rays a map sends, while its probes counter and lastProbeDistance record what was
 * asked. Because that context is changed step by step within a test, the script, hit type and
 * counter left by one check carry over to the next unless they are set again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/SettableShadeContext.h"
#include "maps/ProbeMaps.h"
#include "support/MtlFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace halvet_test;

namespace {

// Splices its arguments into the XML unescaped. Attributes are in single quotes, so a name or
// class must not contain one, while settings may hold nested elements.
std::string def(const std::string& name, const std::string& cls, const std::string& settings) {
    return "<mapDefinition name='" + name + "'><map class='" + cls + "'>" + settings + "</map></mapDefinition>";
}

/// A child map whose mono is v everywhere.
std::string monoMap(const char* v) {
    // Uses a one-slot 'multi' map, so the result is the same whichever instance is shaded. A
    // nested map is needed because a bare value such as 0.5 inside mappedDistance or mappedRadius
    // leaves the map pointer null, as the "colourDistance" and "colourRadius" cases check. The
    // text v is passed on unparsed, which lets "nan" through as well.
    return std::string("<map class='multi'><mode>Instance</mode><slot><item>") + v + "</item></slot></map>";
}

// Throws on a wrong class instead of recording a failure, since there is no object to return a
// reference to. The reference points into the map held by run, so run must outlive it.
template <class T> const T& mapOf(const MtlRun& run, const char* name) {
    const auto* m = dynamic_cast<const T*>(run.map(name).map.get());
    if (!m) throw std::runtime_error(std::string("wrong class: ") + name);
    return *m;
}

// Gives a number from the naming table the pointer type that probe hits and exclusion lists carry.
// The tests use the result as an identity to compare and never dereference it.
NodeId nodeOf(std::uint64_t id) { return reinterpret_cast<NodeId>(static_cast<std::uintptr_t>(id)); }

/// Every probe finds a surface of `instance` and `node` at `distance`.
Function<Optional<ProbeHit>(const Pos&, const Dir&, float)> everywhere(int instance, NodeId node,
                                                                       float distance = 0.1f) {
    // Captures by value, because the returned function is called long after the arguments of
    // everywhere() are gone.
    return [=](const Pos& o, const Dir& d, float maxDistance) -> Optional<ProbeHit> {
        // A surface exactly at the limit counts as missed. At distance 1.5, a probe limited to 2
        // hits and a probe limited to 1 does not.
        if (distance >= maxDistance) return {};
        // Both normals are -d, so the surface faces the ray whatever its direction.
        return ProbeHit{distance, o + toPos(d * distance), -d, -d, instance, node};
    };
}

// Returns the open share as mono: 1 is fully open, 0 fully blocked. Alpha starts at -1, so a map
// that forgets to write it fails the check here.
float ao(const MtlRun& run, const char* name, const SettableShadeContext& ctx) {
    float alpha = -1;
    const float v = run.map(name).map->evalMono(ctx, nullptr, alpha);
    EXPECT_EQ(alpha, 1.f) << name;
    return v;
}

} // namespace

TEST(AoMap, ReadsSettingsAndNodeIdentities) {
    MtlRun run;
    // Takes identity 1 before the definitions are read, which proves that reading an exclusion
    // list reuses known names and numbers new ones after them.
    run.naming.getNodeName("earlier");
    ASSERT_EQ(
        run.readDefs(def("plain", "ao", "<maxDistance>2</maxDistance>") +
                     def("full", "ao",
                         "<maxDistance>x</maxDistance><samples>40</samples><phongExponent>3</"
                         "phongExponent><mixExponent>2</mixExponent>"
                         "<normalMode>Both</normalMode><excludeMode>Same</excludeMode><offset>0 0 0.5</offset>"
                         "<mappedDistance>" +
                             monoMap("0.5") +
                             "</mappedDistance>"
                             "<includeExclude><excluded>box</excluded><excluded>earlier</excluded></includeExclude>") +
                     def("colourDistance", "ao", "<maxDistance>2</maxDistance><mappedDistance>0.5</mappedDistance>")),
        "");
    const AoMap& plain = mapOf<AoMap>(run, "plain");
    EXPECT_EQ(plain.name(), "AoMap");
    EXPECT_EQ(plain.maxDistance(), 2.f);
    EXPECT_EQ(plain.shader().samples, AoShader::DEFAULT_SAMPLES);
    EXPECT_EQ(plain.shader().normalMode, AoShader::NormalMode::Outside);
    EXPECT_EQ(plain.shader().excludeMode, AoShader::ExcludeMode::List);
    EXPECT_EQ(plain.shader().excludedNodes(), ExcludedNodes{});
    const AoMap& full = mapOf<AoMap>(run, "full");
    EXPECT_TRUE(std::isnan(full.maxDistance())) << "an unparsable distance stays not a number";
    EXPECT_EQ(full.shader().samples, 40);
    EXPECT_EQ(full.shader().phongExponent, 3.f);
    EXPECT_EQ(full.shader().mixExponent, 2.f);
    EXPECT_EQ(full.shader().normalMode, AoShader::NormalMode::Both);
    EXPECT_EQ(full.shader().excludeMode, AoShader::ExcludeMode::Same);
    EXPECT_EQ(full.shader().offset, Dir(0, 0, 0.5f));
    EXPECT_NE(full.distanceMap(), nullptr);
    // "earlier" keeps its identity 1; "box", first seen here, gets the next.
    EXPECT_EQ(full.shader().excludedNodes(), (ExcludedNodes{{nodeOf(1), nodeOf(2)}, false}));
    EXPECT_EQ(mapOf<AoMap>(run, "colourDistance").distanceMap(), nullptr) << "a plain colour does not scale";
}

TEST(AoMap, OpenShareWithinTheDistance) {
    MtlRun run;
    ASSERT_EQ(
        run.readDefs(
            def("d2", "ao", "<maxDistance>2</maxDistance>") + def("nan", "ao", "<maxDistance>none</maxDistance>") +
            def("zero", "ao", "<maxDistance>0</maxDistance>") + def("negative", "ao", "<maxDistance>-1</maxDistance>") +
            def("half", "ao", "<maxDistance>2</maxDistance><mappedDistance>" + monoMap("0.5") + "</mappedDistance>") +
            def("few", "ao", "<maxDistance>2</maxDistance><samples>0</samples>") +
            def("many", "ao", "<maxDistance>2</maxDistance><samples>2147483647</samples>") +
            def("faulty", "ao",
                "<maxDistance>2</maxDistance><phongExponent>-1</phongExponent><mixExponent>0</mixExponent>") +
            def("nanExp", "ao",
                "<maxDistance>2</maxDistance><phongExponent>nan</phongExponent><mixExponent>-2</mixExponent>")),
        "");
    SettableShadeContext ctx;
    // No probe for distances that hold nothing.
    for (const char* name : {"nan", "zero", "negative"}) {
        // The counter is reset per map, and surfaces are scripted on all sides, so a stray probe
        // would show both as a count and as a darker result.
        ctx.probes = 0;
        ctx.probeScript = everywhere(0, nullptr);
        EXPECT_EQ(ao(run, name, ctx), 1.f) << name;
        EXPECT_EQ(ctx.probes, 0) << name;
    }
    // 1.5 lies between the full distance of 2 and the halved distance of 1, so the same scene
    // blocks "d2" completely and leaves "half" fully open.
    ctx.probeScript = everywhere(0, nullptr, 1.5f);
    EXPECT_EQ(ao(run, "d2", ctx), 0.f);
    EXPECT_EQ(ctx.lastProbeDistance, 2.f);
    EXPECT_EQ(ao(run, "half", ctx), 1.f) << "half the distance: the surface at 1.5 is beyond it";
    EXPECT_EQ(ctx.lastProbeDistance, 1.f);
    // Without a script the probes find nothing, which must read as open.
    ctx.probeScript = nullptr;
    EXPECT_EQ(ao(run, "d2", ctx), 1.f);
    // Surfaces in a quarter of the directions.
    ctx.probeScript = [](const Pos& o, const Dir& d, float) -> Optional<ProbeHit> {
        // With the normal along +z, x > 0 and y > 0 select one quarter of the directions around
        // it.
        if (!(d.x > 0 && d.y > 0)) return {};
        return ProbeHit{0.5f, o + toPos(d * 0.5f), -d, -d, 0, nullptr};
    };
    // One quarter blocked leaves 1 - 0.25 = 0.75. The wide tolerance allows for the limited number
    // of samples.
    const float share = ao(run, "d2", ctx);
    EXPECT_NEAR(share, 0.75f, 0.13f);
    // Exact equality holds only if the unusable exponents -1, 0, nan and -2 are replaced by the
    // same defaults that "d2" uses and the same directions are drawn again at the same point.
    for (const char* name : {"faulty", "nanExp"}) EXPECT_EQ(ao(run, name, ctx), share) << name << ": defaults apply";
    // Sample counts are limited at both ends: 0 is raised to 1 and 2147483647 is cut to
    // MAX_SAMPLES. Each ray costs one probe here, as no surface is left out by a rule and passed.
    for (const auto& [name, probes] : {std::pair{"few", 1}, std::pair{"many", AoShader::MAX_SAMPLES}}) {
        ctx.probes = 0;
        ao(run, name, ctx);
        EXPECT_EQ(ctx.probes, probes) << name;
    }
    // Off surfaces: open.
    ctx.hit = HitType::ENVIRONMENT;
    // Reset once for both hit types below; the count is checked after the second, so neither may
    // probe.
    ctx.probes = 0;
    EXPECT_EQ(ao(run, "d2", ctx), 1.f);
    ctx.hit = HitType::VOLUME;
    EXPECT_EQ(ao(run, "d2", ctx), 1.f);
    EXPECT_EQ(ctx.probes, 0);
    // Colour, bump.
    ctx.hit = HitType::SURFACE;
    ctx.probeScript = everywhere(0, nullptr);
    float alpha = -1;
    EXPECT_EQ(run.map("d2").map->evalColor(ctx, nullptr, alpha), Rgb(0, 0, 0));
    EXPECT_EQ(alpha, 1.f);
    EXPECT_EQ(run.map("d2").map->evalBump(ctx, nullptr), Dir(0, 0, 0));
}

TEST(AoMap, NodeRulesDecideWhatOccludes) {
    MtlRun run;
    // The names are registered before the definitions are read, so the lists in the XML resolve to
    // these same identities, which the scripted hits then carry.
    const std::uint64_t box = run.naming.getNodeName("box");
    const std::uint64_t floor = run.naming.getNodeName("floor");
    ASSERT_EQ(
        run.readDefs(def("any", "ao", "<maxDistance>2</maxDistance>") +
                     def("noBox", "ao",
                         "<maxDistance>2</maxDistance><includeExclude><excluded>box</excluded></includeExclude>") +
                     def("onlyBox", "ao",
                         "<maxDistance>2</maxDistance><includeExclude><included>box</included></includeExclude>") +
                     def("same", "ao", "<maxDistance>2</maxDistance><excludeMode>Same</excludeMode>") +
                     def("other", "ao", "<maxDistance>2</maxDistance><excludeMode>Other</excludeMode>")),
        "");
    SettableShadeContext ctx;
    ctx.primitiveIds[std::size_t(PrimitiveIdType::Instance)] = 0; // the point lies on instance 0 (the floor)
    // An expected value of 0 means that the surface blocks, 1 that it is passed over. The list
    // modes decide by node and Same and Other by instance: "same" over instance 1 gives 1, because
    // the shaded point lies on instance 0.
    struct Case {
        const char* map;
        int instance;
        std::uint64_t node;
        float expected;
    } cases[] = {
        {"any", 1, box, 0},     {"noBox", 1, box, 1},     {"noBox", 0, floor, 0},
        {"onlyBox", 1, box, 0}, {"onlyBox", 0, floor, 1}, {"same", 1, box, 1},
        {"same", 0, floor, 0},  {"other", 1, box, 0},     {"other", 0, floor, 1},
    };
    for (const Case& c : cases) {
        // The script answers from any origin, so a ray that passes a surface meets another 0.01
        // further on. Against a distance of 2 that is room for roughly 200 surfaces in a row,
        // enough to put the limit on passed surfaces to work.
        ctx.probeScript = everywhere(c.instance, nodeOf(c.node), 0.01f);
        ctx.probes = 0;
        EXPECT_EQ(ao(run, c.map, ctx), c.expected) << c.map << " over instance " << c.instance;
        // Surfaces the rules leave out are passed, a bounded number of times per ray.
        EXPECT_LE(ctx.probes, AoShader::DEFAULT_SAMPLES * (AoShader::MAX_PASSED + 1)) << c.map;
    }
    // A surface left out in front of one that counts.
    ctx.probeScript = [&](const Pos& o, const Dir& d, float) -> Optional<ProbeHit> {
        // Only the first probe of a ray starts exactly at the shaded position; one that continues
        // behind a passed surface starts elsewhere. The ray therefore meets the box first and the
        // floor next.
        const bool first = o == ctx.position;
        return ProbeHit{0.1f, o + toPos(d * 0.1f), -d, -d, 1, nodeOf(first ? box : floor)};
    };
    // The box is skipped but the floor behind it still blocks, so passing a surface must not end
    // the ray as open.
    EXPECT_EQ(ao(run, "noBox", ctx), 0.f);
}

TEST(RoundEdgesMap, ReadsAndClampsAndBendsTowardsFacesNearBy) {
    MtlRun run;
    ASSERT_EQ(
        run.readDefs(def("r", "roundEdges", "<maxRadius>0.2</maxRadius>") +
                     def("full", "roundEdges",
                         "<maxRadius>0.2</maxRadius><samples>2147483647</samples><legacyMode>true</legacyMode>") +
                     def("one", "roundEdges", "<maxRadius>0.2</maxRadius><samples>0</samples>") +
                     def("nan", "roundEdges", "<maxRadius>wide</maxRadius>") +
                     def("zero", "roundEdges", "<maxRadius>0</maxRadius>") +
                     def("negative", "roundEdges", "<maxRadius>-3</maxRadius>") +
                     def("mappedZero", "roundEdges",
                         "<maxRadius>0.2</maxRadius><mappedRadius>" + monoMap("0") + "</mappedRadius>") +
                     def("mappedNan", "roundEdges",
                         "<maxRadius>0.2</maxRadius><mappedRadius>" + monoMap("nan") + "</mappedRadius>") +
                     def("colourRadius", "roundEdges", "<maxRadius>0.2</maxRadius><mappedRadius>0</mappedRadius>")),
        "");
    EXPECT_EQ(mapOf<RoundEdgesMap>(run, "r").name(), "RoundEdgesMap");
    EXPECT_EQ(mapOf<RoundEdgesMap>(run, "r").shader().samples, RoundEdgesShader::DEFAULT_SAMPLES);
    EXPECT_FALSE(mapOf<RoundEdgesMap>(run, "r").shader().legacyMode);
    EXPECT_TRUE(mapOf<RoundEdgesMap>(run, "full").shader().legacyMode);
    EXPECT_TRUE(std::isnan(mapOf<RoundEdgesMap>(run, "nan").maxRadius()));
    EXPECT_EQ(mapOf<RoundEdgesMap>(run, "colourRadius").radiusMap(), nullptr);

    SettableShadeContext ctx; // at the origin, normal +z, on instance 0
    // A face of the same object with normal +x, at a tenth of the radius along every ray.
    auto sideFace = [](int instance) {
        // The instance is copied into the inner function, which outlives the call to sideFace.
        return [instance](const Pos& o, const Dir& d, float maxDistance) -> Optional<ProbeHit> {
            // Rays that do not lead towards +x find nothing, so the face lies on one side only and
            // the bend has a clear direction.
            if (d.x <= 0) return {};
            return ProbeHit{
                maxDistance * 0.1f, o + toPos(d * (maxDistance * 0.1f)), Dir(1, 0, 0), Dir(1, 0, 0), instance, nullptr};
        };
    };
    ctx.probeScript = sideFace(0);
    const Dir b = run.map("r").map->evalBump(ctx, nullptr);
    // A bump is an offset to add to the normal, so the bent normal appears only after adding the
    // shading normal (0, 0, 1) and normalising.
    const Dir turned = normalize(Dir(0, 0, 1) + b);
    EXPECT_GT(turned.x, 0.3f) << "turned towards the other face";
    EXPECT_GT(turned.z, 0.6f);
    EXPECT_NEAR(length(turned), 1.f, 1e-5f);
    // Without anything near by, and for radii that hold nothing: no bump, no probe for the latter.
    for (const char* name : {"nan", "zero", "negative", "mappedZero", "mappedNan"}) {
        // The side face is still scripted here, so a zero bump comes from the radius and not from
        // an empty scene.
        ctx.probes = 0;
        EXPECT_EQ(run.map(name).map->evalBump(ctx, nullptr), Dir(0, 0, 0)) << name;
        EXPECT_EQ(ctx.probes, 0) << name;
    }
    ctx.probeScript = nullptr;
    EXPECT_EQ(run.map("r").map->evalBump(ctx, nullptr), Dir(0, 0, 0));
    // Another object's face counts only in legacy mode.
    ctx.probeScript = sideFace(7);
    // The context lies on instance 0 and the face on instance 7, so "r" must ignore a face that it
    // bent towards before.
    EXPECT_EQ(run.map("r").map->evalBump(ctx, nullptr), Dir(0, 0, 0));
    EXPECT_GT(run.map("full").map->evalBump(ctx, nullptr).x, 0.1f);
    for (const auto& [name, probes] : {std::pair{"one", 1}, std::pair{"full", RoundEdgesShader::MAX_SAMPLES}}) {
        ctx.probes = 0;
        // The result is dropped on purpose; the call is made for its probe count, 1 for zero
        // samples and MAX_SAMPLES for 2147483647.
        run.map(name).map->evalBump(ctx, nullptr);
        EXPECT_EQ(ctx.probes, probes) << name;
    }
    float alpha = -1;
    // As a colour or a number the map is plain black with alpha 1; its effect shows in evalBump
    // alone.
    EXPECT_EQ(run.map("r").map->evalColor(ctx, nullptr, alpha), Rgb(0, 0, 0));
    EXPECT_EQ(alpha, 1.f);
    alpha = -1;
    EXPECT_EQ(run.map("r").map->evalMono(ctx, nullptr, alpha), 0.f);
    EXPECT_EQ(alpha, 1.f);
}

TEST(ProbeMaps, BadInputFailsWithItsText) {
    struct Case {
        const char* name;
        std::string defs;
        std::string message;
    } cases[] = {
        {"normals mode", def("a", "ao", "<maxDistance>1</maxDistance><normalMode>Up</normalMode>"),
         "Unknown value of normals mode('Up'). Allowed values are: 'Outside', 'Inside', 'Both', "},
        {"exclude mode", def("a", "ao", "<maxDistance>1</maxDistance><excludeMode>All</excludeMode>"),
         "Unknown value of exclude mode('All'). Allowed values are: 'List', 'Same', 'Other', "},
        {"both lists",
         def("a", "ao",
             "<maxDistance>1</maxDistance><includeExclude><included>a</included><excluded>b</excluded></"
             "includeExclude>"),
         "Must have either 'included' or 'excluded' nodes - but not both at the same time or neither."},
        {"neither list", def("a", "ao", "<maxDistance>1</maxDistance><includeExclude/>"),
         "Must have either 'included' or 'excluded' nodes - but not both at the same time or neither."},
        {"ao without distance", def("a", "ao", "<samples>4</samples>"),
         "Element 'map' must have a child 'maxDistance'"},
        {"round edges without radius", def("a", "roundEdges", "<samples>4</samples>"),
         "Element 'map' must have a child 'maxRadius'"},
    };
    // A new MtlRun per case keeps a failed read from affecting the next one.
    for (const Case& c : cases) {
        MtlRun run;
        const std::string e = run.readDefs(c.defs);
        // Compares only the beginning, so text that follows the expected message is tolerated. An
        // error shorter than the message, or none at all, still fails, because substr then returns
        // less than the full message.
        EXPECT_EQ(e.substr(0, c.message.size()), c.message) << c.name << ": " << e;
    }
}
