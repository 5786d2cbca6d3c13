// Small scenes whose image shows which lights reach which nodes: light linking, light-select outputs,
// environments by index, the sun's colour modes, and the id output's kinds.
#include <gtest/gtest.h>

#include "HalvetCore/SunData.h"
#include "render/RenderFixtures.h"
#include "render/SceneCompiler.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {

NodeId node(std::uintptr_t id) { return reinterpret_cast<NodeId>(id); }
const NodeId A = node(1), B = node(2), SUN = node(7), LAMP = node(9);

ExcludedNodes list(bool included, std::initializer_list<NodeId> nodes) {
    ExcludedNodes l;
    l.included = included;
    l.nodes = nodes;
    return l;
}

constexpr int W = 32, H = 32;

/// Two white walls facing the camera, A on the left and B on the right, with no light yet.
AutoPtr<SceneDef> walls() {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = W;
    s->settings.height = H;
    addQuad(*s, diffuse(Rgb(0.8f, 0.8f, 0.8f)), Pos(-2, 5, -1), Dir(2, 0, 0), Dir(0, 0, 2)).node = A;
    addQuad(*s, diffuse(Rgb(0.8f, 0.8f, 0.8f)), Pos(0, 5, -1), Dir(2, 0, 0), Dir(0, 0, 2)).node = B;
    s->camera = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 60.f);
    return s;
}

void addSun(SceneDef& s, const ExcludedNodes& links = {}) {
    s.sun.enabled = true;
    s.sun.direction = Dir(0, -1, 0);
    s.sun.node = SUN;
    s.sun.includeExclude = links;
}

/// A lamp above the view, between the camera and the walls.
void addLamp(SceneDef& s, const ExcludedNodes& links = {}) {
    auto lamp = emitter(Rgb(40, 40, 40));
    lamp->emissionIncludeExclude = links;
    addSphere(s, lamp, Pos(0, 3, 2.5f), 0.3f).node = LAMP;
}

Rgb wallA(const Halvet::Bitmap& img) { return mean(img, 7, 12, 13, 20); }
Rgb wallB(const Halvet::Bitmap& img) { return mean(img, 19, 12, 25, 20); }

Halvet::Bitmap renderScene(AutoPtr<SceneDef> s, int passes, int element = -1) {
    PathTracer t;
    t.setScene(std::move(s));
    return render(t, passes, 1, 4, element);
}

} // namespace

TEST(SceneLights, IncludeAndExcludeListsChooseTheNodesALightReaches) {
    struct Case {
        const char* name;
        bool sun; // else the lamp
        ExcludedNodes links;
        bool litA, litB;
    } cases[] = {
        {"sun without a list", true, {}, true, true},
        {"sun including A", true, list(true, {A}), true, false},
        {"sun excluding A", true, list(false, {A}), false, true},
        {"sun including a node that is not there", true, list(true, {LAMP}), false, false},
        {"lamp without a list", false, {}, true, true},
        {"lamp including B", false, list(true, {B}), false, true},
        {"lamp excluding B", false, list(false, {B}), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = walls();
        if (c.sun)
            addSun(*s, c.links);
        else
            addLamp(*s, c.links);
        const Halvet::Bitmap img = renderScene(std::move(s), c.sun ? 4 : 64);
        const float a = wallA(img).x, b = wallB(img).x;
        if (c.sun) {
            // The sun's irradiance is pi times its radiance value: the wall shows its albedo.
            EXPECT_NEAR(a, c.litA ? 0.8f : 0.f, 0.01f);
            EXPECT_NEAR(b, c.litB ? 0.8f : 0.f, 0.01f);
        } else {
            EXPECT_EQ(a > 0.05f, c.litA) << a;
            EXPECT_EQ(b > 0.05f, c.litB) << b;
            EXPECT_LT(a, c.litA ? 1e30f : 1e-4f);
            EXPECT_LT(b, c.litB ? 1e30f : 1e-4f);
        }
    }
}

TEST(SceneLights, LightSelectKeepsTheLightsOfItsNodesAndEnvironments) {
    // The sun and the lamp light both walls; each light-select output keeps what its list names.
    auto s = walls();
    addSun(*s);
    addLamp(*s);
    const auto select = [](std::initializer_list<NodeId> nodes, std::initializer_list<int> envs) {
        ElementDef e;
        e.kind = ElementKind::LightSelect;
        e.lightNodes = nodes;
        e.lightEnvironments = envs;
        return e;
    };
    s->elements = {select({SUN}, {}), select({LAMP}, {}), select({SUN, LAMP}, {}), select({}, {}), select({}, {0})};
    PathTracer t;
    t.setScene(std::move(s));
    const int passes = 64;
    const Rgb all = wallA(render(t, passes)), sun = wallA(render(t, passes, 1, 4, 0)),
              lamp = wallA(render(t, passes, 1, 4, 1));
    const Rgb both = wallA(render(t, passes, 1, 4, 2)), empty = wallA(render(t, passes, 1, 4, 3)),
              env = wallA(render(t, passes, 1, 4, 4));
    EXPECT_NEAR(sun.x, 0.8f, 0.01f) << "the sun's light only";
    EXPECT_GT(lamp.x, 0.05f);
    EXPECT_NEAR(sun.x + lamp.x, all.x, 0.01f * all.x) << "the walls see only direct light";
    EXPECT_NEAR(both.x, all.x, 0.01f * all.x);
    EXPECT_NEAR(empty.x, all.x, 0.01f * all.x) << "an empty list keeps every light";
    EXPECT_EQ(env.x, 0.f) << "no environment in the scene";
}

TEST(SceneLights, EnvironmentsByIndex) {
    // A white ball (albedo 0.8) under environments of several indices; light-select outputs keep the
    // light of one index each.
    struct Env {
        int index;
        Rgb colour;
    };
    struct Case {
        const char* name;
        Stack<Env> envs;
        Rgb ball, background;
        Stack<std::pair<int, Rgb>> selected; // environment index, the ball's light of it
    };
    const Case cases[] = {
        {"one",
         {{0, Rgb(1, 1, 1)}},
         Rgb(0.8f, 0.8f, 0.8f),
         Rgb(1, 1, 1),
         {{0, Rgb(0.8f, 0.8f, 0.8f)}, {1, Rgb(0, 0, 0)}}},
        {"two of one index add up",
         {{0, Rgb(0.2f, 0.2f, 0.2f)}, {0, Rgb(0.3f, 0, 0)}},
         Rgb(0.4f, 0.16f, 0.16f),
         Rgb(0.5f, 0.2f, 0.2f),
         {{0, Rgb(0.4f, 0.16f, 0.16f)}}},
        {"background of its own",
         {{0, Rgb(1, 1, 1)}, {1, Rgb(0, 0, 1)}},
         Rgb(0.8f, 0.8f, 0.8f),
         Rgb(0, 0, 1),
         {{0, Rgb(0.8f, 0.8f, 0.8f)}, {1, Rgb(0, 0, 0)}}},
        {"lighting of its own",
         {{0, Rgb(1, 1, 1)}, {4, Rgb(0, 1, 0)}},
         Rgb(0, 0.8f, 0),
         Rgb(1, 1, 1),
         {{4, Rgb(0, 0.8f, 0)}, {0, Rgb(0, 0, 0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 16;
        addSphere(*s, diffuse(Rgb(0.8f, 0.8f, 0.8f)), Pos(0, 0, 0), 1.f);
        s->camera = lookAt(Pos(0, -4, 0), Pos(0, 0, 0), 40.f);
        for (const Env& e : c.envs) s->environments.push_back(EnvironmentDef{e.index, Param(e.colour)});
        for (const auto& sel : c.selected) {
            ElementDef e;
            e.kind = ElementKind::LightSelect;
            e.lightEnvironments = {sel.first};
            s->elements.push_back(e);
        }
        PathTracer t;
        t.setScene(std::move(s));
        const Halvet::Bitmap img = render(t, 32);
        const Rgb ball = mean(img, 6, 6, 10, 10), background = pixel(img, 0, 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(ball[k], c.ball[k], 0.02f) << "channel " << k;
            EXPECT_NEAR(background[k], c.background[k], 1e-4f) << "channel " << k;
        }
        for (std::size_t i = 0; i < c.selected.size(); ++i) {
            const Rgb sel = mean(render(t, 32, 1, 4, int(i)), 6, 6, 10, 10);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(sel[k], c.selected[i].second[k], 0.02f)
                    << "index " << c.selected[i].first << " channel " << k;
        }
    }
}

TEST(SceneLights, SunColourModes) {
    // A low sun over a blue sky: the sun's own light on a wall, by colour mode.
    struct Case {
        const char* name;
        SunParamsSharedWithSky::ColorMode mode;
        bool sky;
    };
    const Case cases[] = {
        {"constant white", SunParamsSharedWithSky::CONSTANT_WHITE, true},
        {"realistic", SunParamsSharedWithSky::REALISTIC, true},
        {"realistic, textured by the sky", SunParamsSharedWithSky::REALISTIC_TEXTURED, true},
        {"textured without a sky", SunParamsSharedWithSky::REALISTIC_TEXTURED, false},
    };
    Stack<Rgb> lit;
    for (const Case& c : cases) {
        SunData d;
        d.enabled = true;
        d.dirTo = normalize(Dir(0, -1, 0.3f));
        d.colorMode = c.mode;
        d.node = SUN;
        auto s = walls();
        s->sun = SceneCompiler::sun(d);
        if (c.sky) s->environments.push_back(EnvironmentDef{0, Param(Rgb(0.1f, 0.2f, 0.6f))});
        ElementDef e;
        e.kind = ElementKind::LightSelect;
        e.lightNodes = {SUN};
        s->elements.push_back(e);
        lit.push_back(wallA(renderScene(std::move(s), 64, 0)));
    }
    const auto lum = [](const Rgb& c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; };
    EXPECT_NEAR(lit[0].x, lit[0].z, 1e-3f) << "white";
    EXPECT_GT(lit[1].x, 1.2f * lit[1].z) << "a low sun is red";
    EXPECT_GT(lit[2].z, 1.5f * lit[2].x) << "the sky turns it blue";
    EXPECT_NEAR(lum(lit[2]), lum(lit[1]), 0.02f * lum(lit[1])) << "as bright as the realistic sun";
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(lit[3][k], lit[1][k], 0.02f * lit[1][k]) << "without a sky the realistic colour";
}

TEST(SceneLights, IdKinds) {
    // One quad group placed twice with the same node and material, and a ball of another node and
    // material. Which pixels share their id colour, by id kind.
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = 64;
    s->settings.height = 32;
    auto white = diffuse(Rgb(0.8f, 0.8f, 0.8f));
    InstanceDef& left = addQuad(*s, white, Pos(-1, 5, -1), Dir(2, 0, 0), Dir(0, 0, 2));
    left.node = A;
    left.transforms = {placed(Pos(-2.5f, 0, 0))};
    InstanceDef right = s->instances.back();
    right.transforms = {placed(Pos(0, 0, 0))};
    s->instances.push_back(right);
    addSphere(*s, diffuse(Rgb(0.8f, 0.8f, 0.8f)), Pos(3, 5, 0), 0.8f).node = B;
    s->camera = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 90.f, 2.f);
    const auto at = [](float x, float z) {
        return std::pair<int, int>{int((0.5f + x / 10.f) * 64.f), int((0.5f - z / 5.f) * 32.f)};
    };
    // The quads' lower right and upper left triangles, and the ball.
    const auto leftLower = at(-2.5f + 0.6f, -0.6f), leftUpper = at(-2.5f - 0.6f, 0.6f), rightLower = at(0.6f, -0.6f),
               ball = at(3.f, 0.f);
    struct Case {
        const char* name;
        ElementDef::IdKind kind;
        bool trianglesShare, instancesShare, ballShares;
    } cases[] = {
        {"primitive", ElementDef::IdKind::Primitive, false, true, false},
        {"geometry group", ElementDef::IdKind::GeometryGroup, true, true, false},
        {"instance", ElementDef::IdKind::Instance, true, false, false},
        {"material", ElementDef::IdKind::Material, true, true, false},
        {"source node", ElementDef::IdKind::SourceNode, true, true, false},
    };
    for (const Case& c : cases) {
        ElementDef e;
        e.kind = ElementKind::Ids;
        e.idKind = c.kind;
        s->elements.push_back(e);
    }
    PathTracer t;
    t.setScene(std::move(s));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Halvet::Bitmap img = render(t, 1, 1, 4, int(i));
        const auto px = [&](std::pair<int, int> p) { return pixel(img, p.first, p.second); };
        EXPECT_GT(px(leftLower).x, 0.1f);
        EXPECT_EQ(px(leftLower) == px(leftUpper), c.trianglesShare);
        EXPECT_EQ(px(leftLower) == px(rightLower), c.instancesShare);
        EXPECT_EQ(px(leftLower) == px(ball), c.ballShares);
    }
}

TEST(SceneLights, EmittersAreChosenInProportionToTheirPower) {
    // Lamps of several sizes and brightnesses seen from one point: over evenly spread choice numbers, each
    // lamp takes the share of the samples that its power (area times luminance) takes of all the lamps'.
    // Counts on both sides of five emitters, alone and beside an environment.
    struct Case {
        int lamps;
        bool environment;
    } cases[] = {{1, false}, {2, false}, {3, false}, {5, false}, {6, false}, {9, false}, {3, true}, {7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lamps << " lamps" << (c.environment ? " and an environment" : ""));
        auto s = walls();
        if (c.environment) s->environments.push_back(EnvironmentDef{0, Param(Rgb(0.2f, 0.2f, 0.2f))});
        Stack<Pos> centres;
        Stack<double> power;
        for (int k = 0; k < c.lamps; ++k) {
            const float radius = 0.1f + 0.05f * float(k % 3), brightness = 1.f + float(k * k % 7);
            centres.push_back(Pos(-2.f + 0.5f * float(k), 3, 2.5f));
            addSphere(*s, emitter(Rgb(brightness, brightness, brightness)), centres.back(), radius);
            power.push_back(double(radius) * radius * brightness);
        }
        double total = 0;
        for (const double p : power) total += p;
        PathTracer t;
        t.setScene(std::move(s));
        Lights lights;
        lights.build(t.scene(), t.geometry(), &t.info());
        ShadePoint sp;
        sp.position = Pos(0, 0, 0);
        constexpr int N = 4000;
        Stack<int> chosen(centres.size(), 0);
        int emitterSamples = 0;
        for (int i = 0; i < N; ++i) {
            LightSample ls;
            if (!lights.sample(sp, (float(i) + 0.5f) / N, Vec2{0.3f, 0.6f}, ls) ||
                ls.tag.kind != LightTag::Kind::Emitter)
                continue;
            const Pos p = sp.position + toPos(ls.wi * ls.distance);
            std::size_t nearest = 0;
            for (std::size_t k = 1; k < centres.size(); ++k)
                if (length(toDir(p - centres[k])) < length(toDir(p - centres[nearest]))) nearest = k;
            ++chosen[nearest];
            ++emitterSamples;
        }
        EXPECT_EQ(emitterSamples, c.environment ? N / 2 : N);
        for (std::size_t k = 0; k < centres.size(); ++k)
            EXPECT_NEAR(double(chosen[k]) / emitterSamples, power[k] / total, 2.0 / emitterSamples) << "lamp " << k;
    }
}

TEST(SceneLights, PointsBehindEveryOneSidedLampAreKnownToGetNoLight) {
    // A one-sided lamp facing down (-z) at z = 0.99 (or one glowing on both sides, one on a mirroring instance,
    // one beside a second lamp facing up, one under the sun): a point counts as getting nothing only where
    // every sample from it is black; one well behind the lamp does, one almost in its plane does not.
    enum class Other { None, TwoSided, Mirrored, LampBelow, Sun };
    struct Case {
        const char* name;
        Other other;
        float z;     // of the point, under the middle of the lamp
        bool behind; // known to get nothing
    } cases[] = {
        {"behind", Other::None, 1.f, true},
        {"far behind", Other::None, 40.f, true},
        {"in front", Other::None, 0.f, false},
        {"almost in the plane, behind", Other::None, 0.99f + 1e-5f, false},
        {"almost in the plane, in front", Other::None, 0.99f - 1e-5f, false},
        {"behind a two-sided lamp", Other::TwoSided, 1.f, false},
        {"behind a mirrored lamp", Other::Mirrored, 1.f, true},
        {"in front of a mirrored lamp", Other::Mirrored, 0.f, false},
        {"behind one lamp, in front of another", Other::LampBelow, 1.f, false},
        {"behind the lamp, under the sun", Other::Sun, 1.f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = makeAutoPtr<SceneDef>();
        const auto lamp = emitter(Rgb(8, 8, 8), c.other == Other::TwoSided);
        if (c.other == Other::Mirrored) {
            // Mirrored in z, the quad faces down like the others, its corners listed the other way round.
            addQuad(*s, lamp, Pos(-0.25f, -0.25f, -0.99f), Dir(0.5f, 0, 0), Dir(0, 0.5f, 0)).transforms = {
                AffineTm::scale(1, 1, -1)};
        } else {
            addQuad(*s, lamp, Pos(-0.25f, -0.25f, 0.99f), Dir(0, 0.5f, 0), Dir(0.5f, 0, 0));
        }
        if (c.other == Other::LampBelow) addQuad(*s, lamp, Pos(-0.25f, -0.25f, -2), Dir(0.5f, 0, 0), Dir(0, 0.5f, 0));
        if (c.other == Other::Sun) addSun(*s);
        s->camera = lookAt(Pos(0, -3, 0), Pos(0, 0, 0), 40.f);
        PathTracer t;
        t.setScene(std::move(s));
        Lights lights;
        lights.build(t.scene(), t.geometry(), &t.info());
        ShadePoint sp;
        sp.position = Pos(0.05f, -0.03f, c.z);
        const bool behind = lights.showsOnlyBacks(sp.position);
        EXPECT_EQ(behind, c.behind);
        int dark = 0;
        constexpr int N = 64;
        for (int i = 0; i < N; ++i) {
            LightSample ls;
            const Vec2 u{float(i % 8) / 8 + 0.06f, float(i / 8) / 8 + 0.06f};
            ASSERT_TRUE(lights.sample(sp, (float(i) + 0.5f) / N, u, ls));
            dark += int(isBlackColor(ls.radiance));
        }
        if (behind) {
            EXPECT_EQ(dark, N) << "a point known to get nothing gets light";
        }
        if (c.other == Other::None) {
            EXPECT_EQ(dark, c.z > 0.99f ? N : 0) << "the lamp's sides";
        }
    }
}
