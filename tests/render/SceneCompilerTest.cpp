/*
 * Feeds core materials, suns, cameras, settings, render elements and whole cores to SceneCompiler,
 * and checks the renderer records that come back or the images and shade points they lead to.
 * Scenes are built by hand from the fixtures or with compile, then moved into a PathTracer by
 * setScene; what a test still needs from a scene is copied or referenced before that move. Image
 * tests average a few pixels from render, while shading tests fill a ShadePoint and question it
 * through ShadePointContext. A ShadePoint points at the tracer's info, so the tracer has to
 * outlive it.
 */
#include <gtest/gtest.h>

#include "HalvetCore/CoreSettings.h"
#include "HalvetCore/MtlData.h"
#include "HalvetCore/UvMapper.h"
#include "StandaloneSettings.h"
#include "core/RenderingCore.h"
#include "maps/SolidMap.h"
#include "render/MapTexture.h"
#include "render/RenderFixtures.h"
#include "render/SceneCompiler.h"
#include "render/ShadowCatcher.h"
#include "render/media/MediumMaterial.h"
#include "render/ShadePointContext.h"
#include "support/CoreFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {

/// Bright where the map coordinate u is above one half, dark elsewhere; alpha 1.
class HalfMap final : public IMap {
public:
    // Alpha 1 makes the map replace the constant colour it is paired with completely. A u of
    // exactly 0.5 counts as dark.
    Rgb evalColor(const IShadeContext& ctx, MapCache*, float& alpha) const override {
        alpha = 1.f;
        const float v = ctx.getMapCoords(0).x > 0.5f ? 0.9f : 0.1f;
        return Rgb(v, v, v);
    }
    float evalMono(const IShadeContext& ctx, MapCache* c, float& alpha) const override {
        return evalColor(ctx, c, alpha).x;
    }
    Dir evalBump(const IShadeContext&, MapCache*) const override { return {}; }
    void exportMap(IResourceManager&) const override {}
    String name() const override { return "HalfMap"; }
    // There is no mapper to offer, since evalColor reads channel 0 from the context directly.
    const UvMapper* getUvMapper() const override { return nullptr; }
};

// Takes a ColorOrMap so that one helper serves constant colours and maps alike. Apart from the
// colour and a default medium, the record keeps its defaults.
SharedPtr<IMaterial> nativeDiffuse(const ColorOrMap& diffuse) {
    NativeMtlData r;
    r.diffuseColor = diffuse;
    r.medium = MediumData().createMedium();
    return r.createMaterial();
}

/// Shows the coordinates its mapper gives as red and green.
class CoordinateMap final : public IMap {
public:
    explicit CoordinateMap(UvMapper mapper) : mMapper(mapper) {}
    // Passes the coordinates through without clamping or scaling, so a rendered pixel's red and
    // green can be compared directly with the expected u and v.
    Rgb evalColor(const IShadeContext& ctx, MapCache*, float& alpha) const override {
        alpha = 1.f;
        const Pos p = mMapper.computeUvw(ctx);
        return Rgb(p.x, p.y, 0);
    }
    float evalMono(const IShadeContext& ctx, MapCache* c, float& alpha) const override {
        return evalColor(ctx, c, alpha).x;
    }
    Dir evalBump(const IShadeContext&, MapCache*) const override { return {}; }
    void exportMap(IResourceManager&) const override {}
    String name() const override { return "CoordinateMap"; }
    // Points into this object, so the pointer is valid no longer than the map itself.
    const UvMapper* getUvMapper() const override { return &mMapper; }

private:
    UvMapper mMapper;
};

/// Describes where a ray from `origin` along `dir` first meets the tracer's scene; false when it meets nothing.
bool describeFirstHit(const PathTracer& t, const Pos& origin, const Dir& dir, ShadePoint& sp) {
    Render::Ray ray;
    ray.origin = origin;
    ray.dir = dir;
    Hit hit;
    // A miss returns before sp is touched, so callers have to check the result before they read
    // the point.
    if (!t.geometry().intersect(ray, hit)) return false;
    sp.scene = &t.info();
    t.geometry().describe(ray, hit, sp);
    return true;
}

} // namespace

TEST(SceneCompiler, MapOnTheDiffuseColourShowsWhereTheMapSays) {
    SceneCompiler compiler;
    const SharedPtr<const SurfaceMaterial> solid =
        compiler.material(nativeDiffuse(ColorOrMap(makeSharedPtr<SolidMap>(Rgb(0.8f, 0, 0)), Rgb(0, 0, 1))));
    const SharedPtr<const SurfaceMaterial> half =
        compiler.material(nativeDiffuse(ColorOrMap(makeSharedPtr<HalfMap>(), Rgb(0, 0, 0))));

    auto furnace = makeAutoPtr<SceneDef>();
    furnace->settings.width = furnace->settings.height = 16;
    // A convex ball under uniform light of 1 sends back exactly its diffuse colour, so the
    // expected red is the map's 0.8. The constant behind the map is blue, which would show in z if
    // it leaked through.
    addSphere(*furnace, solid, Pos(0, 0, 0), 1.f);
    furnace->environments.push_back(EnvironmentDef{0, Param(1.f)});
    furnace->camera = lookAt(Pos(0, -4, 0), Pos(0, 0, 0), 20.f);
    PathTracer a;
    a.setScene(std::move(furnace));
    // Enough passes that the mean's noise (about 0.006 after 32) stays well inside the tolerance.
    const Rgb red = mean(render(a, 256), 6, 6, 10, 10);
    EXPECT_NEAR(red.x, 0.8f, 0.01f) << "the map's colour replaces the constant (alpha 1)";
    EXPECT_NEAR(red.z, 0.f, 0.01f);

    auto plane = makeAutoPtr<SceneDef>();
    plane->settings.width = plane->settings.height = 16;
    addQuad(*plane, half, Pos(-1, -1, 0), Dir(2, 0, 0), Dir(0, 2, 0));
    plane->environments.push_back(EnvironmentDef{0, Param(1.f)});
    // Nearly straight down; the tiny y offset keeps the view direction from being parallel to up.
    // The image spans 2 * 3 * tan(15 degrees) = 1.61 units of the quad, so the quad fills it.
    plane->camera = lookAt(Pos(0, 0, 3), Pos(0, 0.0001f, 0), 30.f);
    PathTracer b;
    b.setScene(std::move(plane));
    const Halvet::Bitmap img = render(b, 32);
    // Columns 3 to 6 see x from -0.50 to -0.20, which is u from 0.25 to 0.40 and dark. Columns 10
    // to 13 see u from 0.60 to 0.75 and are bright. Both windows keep clear of the step at 0.5.
    EXPECT_NEAR(mean(img, 3, 6, 6, 10).x, 0.1f, 0.01f);
    EXPECT_NEAR(mean(img, 10, 6, 13, 10).x, 0.9f, 0.03f);
}

// Checks which material a ray of each type gets, given the children a set has and its ray type
// flags. Materials are told apart by the identity of the compiled record.
TEST(SceneCompiler, MaterialSetsChooseBySlotAndFlag) {
    SceneCompiler compiler;
    const SharedPtr<IMaterial> a = nativeDiffuse(ColorOrMap(Rgb(1, 0, 0))), b = nativeDiffuse(ColorOrMap(Rgb(0, 1, 0)));
    IMaterialSet native;
    native.material = a;
    IMaterialSet reflectOnly; // a ray switch with only its reflect child
    reflectOnly.reflectMaterial = b;
    // Leaves flag 1, the reflect one, as it was. With no normal child to fall back on, the other
    // three ray types are expected to find nothing.
    reflectOnly.rayTypeFlags[0] = reflectOnly.rayTypeFlags[2] = reflectOnly.rayTypeFlags[3] = 0;
    IMaterialSet normalOnly; // a ray switch with only its normal child
    normalOnly.material = a;
    // The flags for the other ray types are cleared here too, yet they are expected to get the
    // normal child. This is the difference from the reflect-only set, whose missing types stay
    // empty.
    normalOnly.rayTypeFlags[1] = normalOnly.rayTypeFlags[2] = normalOnly.rayTypeFlags[3] = 0;
    IMaterialSet switched;
    switched.material = a;
    switched.directMaterial = b;
    // Kept for comparing identities and not dereferenced in this test. The comparisons work
    // because asking for the same core material again gives the same record, which the last check
    // confirms.
    const SurfaceMaterial* ma = compiler.material(a).get();
    const SurfaceMaterial* mb = compiler.material(b).get();
    struct Case {
        const char* name;
        IMaterialSet set;
        std::array<const SurfaceMaterial*, 4> expected; // normal, reflect, refract, direct
    } cases[] = {
        {"native", native, {ma, ma, ma, ma}},
        {"reflect only", reflectOnly, {nullptr, mb, nullptr, nullptr}},
        {"normal only: the other ray types see it too", normalOnly, {ma, ma, ma, ma}},
        {"camera slot", switched, {ma, ma, ma, mb}},
        {"empty", IMaterialSet{}, {nullptr, nullptr, nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        const MaterialSlots s = compiler.slots(c.set);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(s.forRay(RayType(k)), c.expected[std::size_t(k)]) << c.name << " ray kind " << k;
    }
    EXPECT_EQ(compiler.material(a).get(), ma) << "one renderer material per core material";
}

// Compiles a layered material with one real layer and one without a material, then a portal. The
// size is asserted before layers[0] is read, so dropping the wrong layer ends the test instead of
// indexing an empty list.
TEST(SceneCompiler, LayeredAndPortalRecords) {
    SceneCompiler compiler;
    LayeredMtlData layered;
    layered.base = nativeDiffuse(ColorOrMap(Rgb(0, 0, 0)));
    layered.layers.push_back({nativeDiffuse(ColorOrMap(Rgb(1, 1, 1))), ColorOrMap(Rgb(0.25f, 0.25f, 0.25f))});
    layered.layers.push_back({nullptr, ColorOrMap(Rgb(1, 1, 1))});
    const auto m = compiler.material(layered.createMaterial());
    ASSERT_EQ(m->kind, SurfaceMaterial::Kind::Layered);
    ASSERT_EQ(m->layers.size(), 1u) << "an empty layer is skipped";
    // The layer's grey mask of 0.25 comes through as a constant weight, with no texture involved.
    EXPECT_FLOAT_EQ(m->layers[0].weight.constantMono(), 0.25f);
    EXPECT_EQ(compiler.material(EnviroPortalMtlData().createMaterial())->kind, SurfaceMaterial::Kind::Portal);
}

// Changes one record step by step and compiles it again after each change, so the order of the
// statements matters: a value needed for a later comparison has to be saved before the record
// moves on.
TEST(SceneCompiler, SunRecord) {
    SunData d;
    d.enabled = true;
    // Deliberately not of unit length; the compiled direction must come out as (0, 0, 1).
    d.dirTo = Dir(0, 0, 2);
    d.colorMult = Rgb(2, 2, 2);
    d.colorMode = SunParamsSharedWithSky::CONSTANT_WHITE;
    SunDef s = SceneCompiler::sun(d);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.direction, Dir(0, 0, 1));
    EXPECT_EQ(s.radiance, Rgb(2, 2, 2));

    d.colorMode = SunParamsSharedWithSky::REALISTIC;
    s = SceneCompiler::sun(d);
    EXPECT_GT(s.radiance.x, s.radiance.z) << "the atmosphere takes more blue than red";
    // The colour multiplier is 2, so anything the atmosphere removes leaves red below 2.
    EXPECT_LT(s.radiance.x, 2.f);
    const float high = SceneCompiler::sun(d).radiance.z;
    // An elevation of about 6 degrees, where the light crosses far more air than from overhead.
    d.dirTo = Dir(1, 0, 0.1f);
    EXPECT_LT(SceneCompiler::sun(d).radiance.z, high * 0.5f) << "a low sun is redder and darker";
    // Back overhead, so that turbidity is the one thing that differs from the sun still held in s.
    d.dirTo = Dir(0, 0, 1);
    d.turbidity = 10.f;
    const Rgb clear = s.radiance, hazy = SceneCompiler::sun(d).radiance;
    EXPECT_LT(hazy.z, clear.z) << "haze dims the sun";
    EXPECT_GT(hazy.x / hazy.z, clear.x / clear.z) << "and takes more blue than red";
    d.dirTo = Dir(1, 0, -0.1f);
    EXPECT_EQ(SceneCompiler::sun(d).radiance, Rgb(0, 0, 0)) << "below the horizon";
    // A zero vector cannot be normalised, so the sun is expected to be disabled rather than given
    // a direction.
    d.dirTo = Dir(0, 0, 0);
    EXPECT_FALSE(SceneCompiler::sun(d).enabled) << "no direction, no sun";
    d.dirTo = Dir(0, 0, 1);
    d.enabled = false;
    EXPECT_FALSE(SceneCompiler::sun(d).enabled);
}

TEST(SceneCompiler, SettingsDriveTheRender) {
    StandaloneSettings s;
    s.set(CoreSetting::MAX_PATH_DEPTH, Property(3));
    s.set(CoreSetting::RANDOM_SEED, Property(42));
    s.set(CoreSetting::EXPOSURE, Property(1.5f));
    // The three settings have different values, so a mix-up between the fields would show.
    const RenderSettings r = SceneCompiler::settings(s);
    EXPECT_EQ(r.maxDepth, 3);
    EXPECT_EQ(r.seed, 42u);
    EXPECT_FLOAT_EQ(r.exposure, 1.5f);
}

TEST(SceneCompiler, ShadeContextAnswersFromTheHit) {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = 100;
    s->settings.height = 50;
    auto& inst = addQuad(*s, diffuse(Rgb(1, 1, 1)), Pos(-1, -1, 0), Dir(2, 0, 0), Dir(0, 2, 0));
    // Lifts the quad to z = 1 so that world and object space differ: the checks below expect z = 1
    // for the position but z = 0 for the local coordinates.
    inst.transforms = {placed(Pos(0, 0, 1), 1.f)};
    // A made-up handle that is only compared for identity in this test and does not point at a
    // real node.
    NodeId node = reinterpret_cast<NodeId>(std::uintptr_t(7));
    inst.node = node;
    s->camera = lookAt(Pos(0, 0, 5), Pos(0, 0.0001f, 1), 60.f, 2.f);
    PathTracer t;
    t.setScene(std::move(s));
    ShadePoint sp;
    ASSERT_TRUE(describeFirstHit(t, Pos(0.5f, 0.5f, 5), Dir(0, 0, -1), sp));
    const ShadePointContext ctx(sp);
    EXPECT_EQ(ctx.hitType(), HitType::SURFACE);
    EXPECT_FALSE(ctx.isBacksideHit());
    EXPECT_NEAR(ctx.getPosition().z, 1.f, 1e-5f);
    EXPECT_NEAR(ctx.getGeometryNormal().z, 1.f, 1e-5f);
    // The hit is at x = 0.5 on a quad running from -1 to 1, so u is (0.5 + 1) / 2 = 0.75, and v is
    // the same.
    EXPECT_NEAR(ctx.getMapCoords(0).x, 0.75f, 1e-5f);
    EXPECT_NEAR(ctx.getMapCoords(0).y, 0.75f, 1e-5f);
    EXPECT_EQ(ctx.getMapCoords(3), Pos(0, 0, 0)) << "a channel the mesh has not";
    EXPECT_NEAR(ctx.getLocalCoords().z, 0.f, 1e-5f);
    // The place within the object's extent, from 0 to 1, not the distance from its origin, which
    // would be 0.5 here.
    EXPECT_NEAR(ctx.getPositionRelativeToObj().x, 0.75f, 1e-5f);
    EXPECT_NEAR(ctx.objectToWorldTm().m[2][3], 1.f, 1e-6f);
    EXPECT_NEAR(ctx.bumpBase(0).dPdu.x, 2.f, 1e-4f) << "the quad spans 2 units per unit of u";
    EXPECT_EQ(ctx.getInstanceData(), node);
    EXPECT_EQ(ctx.getImageSize(), (Pixel{100, 50}));
    EXPECT_NEAR(ctx.getCameraPosition().z, 5.f, 1e-5f);
    EXPECT_EQ(ctx.getRay().direction, Dir(0, 0, -1));
    EXPECT_GT(ctx.dUvw(0).dx.x, 0.f);
    // The quad is 4 away under a 60 degree view, so half the width is 2.31 units and the point
    // lands near pixel (60.8, 14.2). Image y grows downwards, hence the smaller y for a point
    // above the centre.
    const Vec2 px = ctx.unprojectHitpoint();
    EXPECT_GT(px.x, 50.f) << "right of the centre";
    EXPECT_LT(px.y, 25.f) << "above the centre";
    StaticArray<Pos, 3> points{}, normals{};
    ctx.trianglePoints(sp.primitive, points, normals);
    // Corners come in object space, so z is 0 and not 1. The ray meets the diagonal both triangles
    // share, but either answer passes because both start at vertex 0.
    EXPECT_EQ(points[0], Pos(-1, -1, 0));
    EXPECT_EQ(ctx.shadowTransmission(Pos(0.5f, 0.5f, 10), RayType::Normal), Rgb(1, 1, 1));
    EXPECT_EQ(ctx.shadowTransmission(Pos(0.5f, 0.5f, -10), RayType::Normal), Rgb(1, 1, 1)) << "from the surface itself";
    ShadePoint below = sp;
    // A copy of the point moved under the quad, so the segment up to z = 3 has to cross the
    // surface at z = 1.
    below.position = Pos(0.5f, 0.5f, 0);
    EXPECT_EQ(ShadePointContext(below).shadowTransmission(Pos(0.5f, 0.5f, 3), RayType::Normal), Rgb(0, 0, 0))
        << "the quad blocks";
}

// The face normals and map derivatives of an instance that moves neither itself nor its vertices are found
// when the scene is set, a moving instance's per hit: both give the same figures on every triangle and channel
// (a degenerate mapping and a channel short of faces included), and the same corners to wire queries.
TEST(SceneCompiler, StaticAndMovingInstancesDescribeTheSame) {
    // Puts the same mesh at the same place twice, once still and once moving, and compares what
    // describe reports for both on every triangle.
    auto s = makeAutoPtr<SceneDef>();
    GroupDef g;
    g.mesh.positions = {{Pos(0, 0, 0), Pos(2, 0, 0), Pos(2, 1, 0.5f), Pos(0, 1, 0), Pos(1, 3, 1)}};
    g.mesh.triangles = {{0, 1, 2}, {0, 2, 3}, {3, 2, 4}};
    MapChannel a, b;
    a.coords = {Pos(0, 0, 0), Pos(1, 0, 0), Pos(1, 1, 0), Pos(0, 1, 0), Pos(0.5f, 2, 0)};
    a.faces = g.mesh.triangles;
    b.coords = {Pos(0.3f, 0.1f, 0), Pos(0.7f, 0.9f, 0), Pos(0.1f, 0.6f, 0)};
    b.faces = {{1, 0, 2}, {1, 1, 1}}; // the second triangle maps to a point, the third has no face
    g.mesh.channels = {a, b};
    s->groups.push_back(std::move(g));
    AffineTm tm;
    // A rotation about z (cosine 0.8, sine 0.6), a stretch of 1.5 along z and a translation. The
    // uneven scale means normals and edges do not transform alike.
    tm.m = {{{0.8f, -0.6f, 0, 1}, {0.6f, 0.8f, 0, -2}, {0, 0, 1.5f, 0.5f}}};
    for (int moving = 0; moving < 2; ++moving) {
        InstanceDef inst;
        inst.group = 0;
        // Two equal keys make the second instance count as moving although it stays in place, so
        // its results can be compared exactly with the still one.
        inst.transforms = moving ? Stack<AffineTm>{tm, tm} : Stack<AffineTm>{tm};
        inst.materials.push_back(slots(diffuse(Rgb(0.5f, 0.5f, 0.5f))));
        s->instances.push_back(std::move(inst));
    }
    s->camera = lookAt(Pos(0, 0, 5), Pos(0, 0, 0), 60.f);
    // Refers into the SceneDef that is about to be handed over. The loop reads it after setScene,
    // which relies on the tracer keeping that same object.
    const MeshDef& mesh = s->groups[0].mesh;
    PathTracer t;
    t.setScene(std::move(s));
    for (int tri = 0; tri < 3; ++tri) {
        const auto& c = mesh.triangles[std::size_t(tri)];
        const Stack<Pos>& p = mesh.positions[0];
        // The face normal as the ray tracer reports it, from a ray at the triangle's middle.
        const Pos w[3] = {tm.transformPoint(p[c[0]]), tm.transformPoint(p[c[1]]), tm.transformPoint(p[c[2]])};
        const Dir wn = normalize(cross(toDir(w[1] - w[0]), toDir(w[2] - w[0])));
        Render::Ray probe;
        // Starts 3 units off the triangle's centre along its normal and looks straight back, so
        // the intended triangle is the first thing met.
        probe.origin =
            Pos((w[0].x + w[1].x + w[2].x) / 3, (w[0].y + w[1].y + w[2].y) / 3, (w[0].z + w[1].z + w[2].z) / 3) +
            toPos(wn * 3.f);
        probe.dir = -wn;
        Hit traced;
        ASSERT_TRUE(t.geometry().intersect(probe, traced));
        ASSERT_EQ(traced.primitive, tri);
        ShadePoint sp[2];
        for (int i = 0; i < 2; ++i) {
            // Both instances lie in the same place, so a traced ray could not be made to pick one
            // of them. The hit is therefore written by hand, with the instance index as the only
            // difference.
            Render::Ray ray;
            ray.origin = Pos(0.5f, 0.5f, 4);
            ray.dir = Dir(0, 0, -1);
            ray.time = 0.3f;
            Hit hit;
            hit.t = 3;
            hit.instance = i;
            hit.primitive = tri;
            hit.u = 0.25f;
            hit.v = 0.5f;
            // Borrowed from the traced hit, so that describe receives the normal in the form the
            // ray tracer delivers it.
            hit.objectNormal = traced.objectNormal;
            sp[i].scene = &t.info();
            t.geometry().describe(ray, hit, sp[i]);
        }
        EXPECT_EQ(sp[0].geometryNormal, sp[1].geometryNormal) << tri;
        EXPECT_EQ(sp[0].shadingNormal, sp[1].shadingNormal) << tri;
        EXPECT_EQ(sp[0].backside, sp[1].backside) << tri;
        // Compared without its sign, since this checks the direction of the plane and not which
        // side the ray came from.
        EXPECT_NEAR(std::fabs(dot(sp[0].geometryNormal, wn)), 1.f, 1e-5f) << tri;
        // Channel b has faces for the first two triangles only, so the third is expected to report
        // just channel a.
        const int channels = tri < 2 ? 2 : 1;
        ASSERT_EQ(sp[0].channelCount, channels) << tri;
        ASSERT_EQ(sp[1].channelCount, channels) << tri;
        for (std::size_t ch = 0; ch < std::size_t(channels); ++ch) {
            EXPECT_EQ(mapCoords(sp[0], int(ch)), mapCoords(sp[1], int(ch))) << tri << " " << ch;
            EXPECT_EQ(sp[0].dPdu[ch], sp[1].dPdu[ch]) << tri << " " << ch;
            EXPECT_EQ(sp[0].dPdv[ch], sp[1].dPdv[ch]) << tri << " " << ch;
            // Also holds for triangle 1 in channel b, whose three corners map to a single point: a
            // usable tangent is expected even where the mapping gives none.
            EXPECT_GT(length(sp[0].dPdu[ch]), 0.f) << tri << " " << ch;
        }
        if (tri == 0) {
            // Along the first edge u goes from 0 to 1 while v stays 0, so the derivative equals
            // that edge in world space.
            EXPECT_EQ(sp[0].dPdu[0], toDir(tm.transformPoint(p[c[1]]) - tm.transformPoint(p[c[0]])))
                << "u runs along the first edge";
            // The weights are 0.25, 0.25 and 0.5 for the corners (0, 0), (1, 0) and (1, 1), which
            // gives u = 0.25 + 0.5 = 0.75 and v = 0.5.
            EXPECT_EQ(mapCoords(sp[0], 0), Pos(0.75f, 0.5f, 0));
        }
        const Optional<TriangleHit> wire[2] = {ShadePointContext(sp[0]).triangleHit(),
                                               ShadePointContext(sp[1]).triangleHit()};
        ASSERT_TRUE(wire[0] && wire[1]);
        EXPECT_EQ(*wire[0], *wire[1]);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(wire[0]->corners[k], tm.transformPoint(p[c[k]])) << tri;
    }
}

namespace {

/// The point's channel 0 coordinates as its colour.
class CoordsTexture final : public ITexture {
public:
    // Returning the raw coordinates makes a comparison of colours a comparison of coordinates, so
    // the same texture can serve as environment and as medium below.
    Vec4 color(const ShadePoint& sp) const override {
        const Pos p = mapCoords(sp, 0);
        return Vec4(p.x, p.y, p.z, 1);
    }
    Vec2 mono(const ShadePoint& sp) const override { return Vec2{mapCoords(sp, 0).x, 1}; }
};

} // namespace

// A point on a mapped triangle gives its coordinates when asked; whatever sets the coordinates of such a
// point (the environment seen from it, the camera projection of a shadow catcher, a medium mapped in three
// dimensions) gives its own instead.
TEST(SceneCompiler, CoordinatesSetOnASurfacePointReplaceTheTriangles) {
    auto s = makeAutoPtr<SceneDef>();
    addQuad(*s, diffuse(Rgb(1, 1, 1)), Pos(-1, -1, 0), Dir(2, 0, 0), Dir(0, 2, 0));
    s->camera = lookAt(Pos(0.3f, 0.2f, 3), Pos(0.3f, 0.2f, 0), 60.f);
    const auto coords = makeSharedPtr<CoordsTexture>();
    s->environments.push_back(EnvironmentDef{EnvironmentUse::DEFAULT, Param(Rgb(0, 0, 0), coords)});
    // Copied before the scene is moved away, because s is empty after setScene and the projection
    // further down needs the camera.
    const CameraDef cameraDef = s->camera;
    PathTracer t;
    t.setScene(std::move(s));
    ShadePoint sp;
    ASSERT_TRUE(describeFirstHit(t, Pos(0.5f, -0.5f, 3), Dir(0, 0, -1), sp));
    // The starting point for the checks below: the triangle itself gives (0.75, 0.25) here, so any
    // of them that returned this pair would be using the surface's coordinates.
    EXPECT_NEAR(mapCoords(sp, 0).x, 0.75f, 1e-5f);
    EXPECT_NEAR(mapCoords(sp, 0).y, 0.25f, 1e-5f);

    Lights lights;
    lights.build(t.scene(), t.geometry(), &t.info());
    const Dir up(0, 0.6f, 0.8f);
    // The lookup with the surface point must equal the one without a point, which shows that the
    // triangle's coordinates do not leak into the environment.
    EXPECT_EQ(lights.environment(up, EnvironmentUse::DEFAULT, &sp),
              lights.environment(up, EnvironmentUse::DEFAULT, nullptr))
        << "the environment sees its own direction's coordinates";

    const Camera camera(cameraDef);
    ShadePoint projected = sp;
    screenCoordinates(projected, camera);
    const Optional<Vec2> image = camera.project(sp.position, sp.time);
    ASSERT_TRUE(image);
    // Image y runs downwards and map v upwards, hence 1 - y.
    EXPECT_EQ(mapCoords(projected, 0), Pos(image->x, 1.f - image->y, 0));

    MediumMaterial medium;
    medium.attenuation = Param(Rgb(0, 0, 0), coords);
    medium.attenuationDist = 1;
    medium.mapping3D = true;
    ShadePoint unmapped;
    // The 3D mapping needs the way into object space, so the bare point gets the same transform.
    // That leaves the surface's map coordinates as the difference that matters.
    unmapped.worldToObject = sp.worldToObject;
    const Optional<CoefficientsAlongRay> fromSurface = medium.along(sp, Pos(0.2f, 0.3f, 0), Dir(0, 0, -1));
    const Optional<CoefficientsAlongRay> fromNothing = medium.along(unmapped, Pos(0.2f, 0.3f, 0), Dir(0, 0, -1));
    ASSERT_TRUE(fromSurface && fromNothing);
    EXPECT_EQ((*fromSurface)(0.5f), (*fromNothing)(0.5f)) << "the medium's points have their own coordinates";
}

// A camera moving over the shutter: a point's camera position, and the footprint derived from it, are the
// camera's at the point's time.
TEST(SceneCompiler, ShadeContextTakesTheCameraAtThePointsTime) {
    auto s = makeAutoPtr<SceneDef>();
    addQuad(*s, diffuse(Rgb(1, 1, 1)), Pos(-1, -1, 0), Dir(2, 0, 0), Dir(0, 2, 0));
    s->camera = lookAt(Pos(0, 0, 2), Pos(0, 0, 0), 60.f);
    s->camera.placements.push_back(s->camera.placements[0]);
    // The second key differs from the first in its origin alone, so the camera climbs from z = 2
    // to z = 6 and stands at 4 halfway through.
    s->camera.placements[1].origin = Pos(0, 0, 6);
    PathTracer t;
    t.setScene(std::move(s));
    // Filled by hand without tracing a ray: the footprint check needs a position, one map channel
    // and its derivatives, and the time is set in the loop.
    ShadePoint sp;
    sp.scene = &t.info();
    sp.position = Pos(0, 0, 0);
    sp.channelCount = 1;
    sp.dPdu[0] = Dir(2, 0, 0);
    sp.dPdv[0] = Dir(0, 2, 0);
    float widths[2] = {};
    for (const auto& [time, z] : {std::pair{0.f, 2.f}, std::pair{1.f, 6.f}, std::pair{0.5f, 4.f}}) {
        sp.time = time;
        const ShadePointContext ctx(sp);
        EXPECT_NEAR(ctx.getCameraPosition().z, z, 1e-5f) << time;
        // Stores time 0 in slot 0 and time 0.5 in slot 1, and skips time 1. The distances are 2
        // and 4, so the second footprint should be twice the first.
        if (time < 0.75f) widths[time > 0.f] = ctx.dUvw(0).dx.x;
    }
    EXPECT_NEAR(widths[1] / widths[0], 2.f, 1e-4f) << "the footprint grows with the distance at the point's time";
}

namespace {} // namespace

TEST(SceneCompiler, ShadeContextGivesTheScenesSunCameraAndMedium) {
    auto core = makeSharedPtr<RenderingCore>(makeSharedPtr<StandaloneSettings>(), makeSharedPtr<NullLogger>(), "Main");
    core->frameBuffer().setResolution(Pixel{8, 8}, Pixel{0, 0}, Pixel{8, 8});
    core->scene().getCamera().createPerspective(AnimatedType<Pos>(Pos(0, -10, 0)), AnimatedType<Pos>(Pos(0, 0, 0)),
                                                AnimatedType<Dir>(Dir(0, 0, 1)), AnimatedType<float>(0.5f), 0);
    {
        // Compiled before the sun is switched on, to cover the case where the context has no sun
        // to give.
        PathTracer t;
        t.setScene(SceneCompiler().compile(*core));
        // A point that knows nothing but its scene is enough here, because sun and camera belong
        // to the scene and not to the hit.
        ShadePoint sp;
        sp.scene = &t.info();
        const ShadePointContext ctx(sp);
        EXPECT_EQ(ctx.getSunParams(), nullptr) << "no sun in the scene";
        ASSERT_NE(ctx.getCameraData(), nullptr);
        EXPECT_FLOAT_EQ(ctx.getCameraData()->fov.value, 0.5f);
        EXPECT_EQ(ctx.getCameraData()->origin.value, Pos(0, -10, 0));
    }
    // Edits the core's own sun. The change reaches the renderer through a new compile, hence the
    // second tracer below.
    SunData& sun = core->scene().getSun();
    sun.enabled = true;
    sun.dirTo = normalize(Dir(1, 0, 1));
    sun.turbidity = 6.f;
    sun.sizeMult = 3.f;
    sun.colorMode = SunParamsSharedWithSky::CONSTANT_WHITE;
    PathTracer t;
    t.setScene(SceneCompiler().compile(*core));
    ShadePoint sp;
    sp.scene = &t.info();
    const ShadePointContext ctx(sp);
    const SunParamsSharedWithSky* p = ctx.getSunParams();
    ASSERT_NE(p, nullptr);
    // The direction (1, 0, 1) has length sqrt(2), so each non-zero component is sqrt(0.5) after
    // normalising.
    EXPECT_NEAR(p->dirTo.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(p->turbidity, 6.f);
    EXPECT_FLOAT_EQ(p->sizeMult, 3.f);
    EXPECT_EQ(p->colorMode, SunParamsSharedWithSky::CONSTANT_WHITE);

    // The medium a ray travels in: inside glass when it meets the glass's back side.
    auto glass = makeSharedPtr<SurfaceMaterial>();
    glass->refractColor = Param(1.f);
    glass->refractIor = Param(1.5f);
    // A copy of the glass in which just the mode differs, so a different answer can come from
    // nothing but the mode.
    auto thin = makeSharedPtr<SurfaceMaterial>(*glass);
    thin->glassMode = GlassMode::Thin;
    const auto plain = diffuse(Rgb(1, 1, 1));
    struct Case {
        const char* name;
        const SurfaceMaterial* material;
        bool backside;
        float ior;
    } cases[] = {{"entering glass", glass.get(), false, 1.f},
                 {"leaving glass", glass.get(), true, 1.5f},
                 {"thin glass has no inside", thin.get(), true, 1.f},
                 {"not refracting", plain.get(), true, 1.f}};
    for (const Case& c : cases) {
        // The context was created before these writes and is not rebuilt, so the test relies on it
        // reading sp at the time of the question.
        sp.material = c.material;
        sp.backside = c.backside;
        EXPECT_FLOAT_EQ(ctx.refractionIor(), c.ior) << c.name;
    }
}

TEST(SceneCompiler, ScreenMappedEnvironmentFollowsTheImage) {
    // Every camera class sees a screen-mapped background by its pixel's place in the image.
    UvMapper mapper;
    mapper.enviroMode = UvMapper::EnviroMapping::Screen;
    // Clamping keeps coordinates at the border from wrapping round to the opposite edge, which
    // would upset the corner pixels.
    mapper.wrapModeU = mapper.wrapModeV = UvMapper::WrapMode::Clamp;
    const CameraDef perspective = lookAt(Pos(3, -10, 1), Pos(3, 0, 1), 60.f, 2.f);
    // Changes nothing but the camera class, so the cases share position, direction and aspect
    // ratio.
    auto kind = [&](CameraKind k) {
        CameraDef c = perspective;
        c.kind = k;
        return c;
    };
    CameraDef ortho = kind(CameraKind::Ortho);
    ortho.orthoWidth = {4.f};
    const Stack<Pixel> everywhere{Pixel{0, 0}, Pixel{15, 0}, Pixel{4, 6}, Pixel{11, 3}};
    // A fisheye image is a circle, so just pixels near the centre are tested; the corners of a 16
    // by 8 image lie outside it.
    const Stack<Pixel> inTheCircle{Pixel{8, 4}, Pixel{6, 3}, Pixel{9, 5}};
    struct Case {
        const char* name;
        CameraDef camera;
        // A reference, so the two pixel lists above have to outlive the table.
        const Stack<Pixel>& pixels;
    } cases[] = {
        {"perspective", perspective, everywhere},
        {"ortho", ortho, everywhere},
        {"spherical", kind(CameraKind::Spherical), everywhere},
        {"cylindrical", kind(CameraKind::Cylindrical), everywhere},
        {"cubemap", kind(CameraKind::Cubemap), everywhere},
        {"fisheye", kind(CameraKind::Fisheye), inTheCircle},
    };
    for (const Case& c : cases) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = 16;
        s->settings.height = 8;
        s->environments.push_back(
            EnvironmentDef{0, Param(Rgb(0, 0, 0), makeSharedPtr<MapTexture>(makeSharedPtr<CoordinateMap>(mapper)))});
        s->camera = c.camera;
        PathTracer t;
        t.setScene(std::move(s));
        const Halvet::Bitmap img = render(t, 16);
        for (const Pixel p : c.pixels) {
            // The expected value is the pixel's centre: column 4 gives 4.5 / 16 = 0.281, and row 6
            // gives 1 - 6.5 / 8 = 0.1875. Rows get the wider tolerance because a row covers twice
            // as large a share of the image as a column.
            EXPECT_NEAR(img.at(p.x, p.y)[0], (float(p.x) + 0.5f) / 16.f, 0.02f)
                << c.name << " at " << p.x << "," << p.y;
            EXPECT_NEAR(img.at(p.x, p.y)[1], 1.f - (float(p.y) + 0.5f) / 8.f, 0.03f)
                << c.name << " at " << p.x << "," << p.y;
        }
    }
}

TEST(SceneCompiler, GeometryGroupsAndInstancesReachTheImage) {
    auto core = makeSharedPtr<RenderingCore>(makeSharedPtr<StandaloneSettings>(), makeSharedPtr<NullLogger>(), "Main");
    core->frameBuffer().setResolution(Pixel{32, 16}, Pixel{0, 0}, Pixel{32, 16});
    IGeometryGroup& g = *core->scene().getGeometryGroup(0);
    // A quad in the x-z plane (material 0) and a sphere whose material id is past the list (the last slot).
    g.getVertices(0) = {Pos(-3, 0, -1), Pos(-1, 0, -1), Pos(-1, 0, 1), Pos(-3, 0, 1)};
    g.getMapCoords() = {Float3{0, 0, 0}};
    g.getMapCoordIndices() = {0};
    TriangleData t;
    t.materialId = 0;
    t.vertices = {0, 1, 2};
    g.addPrimitive(t);
    t.vertices = {0, 2, 3};
    g.addPrimitive(t);
    SphereData sphere;
    // The instance gets two materials, so id 7 is out of range and has to end at the last one,
    // green. The test sees this in the ball's colour.
    sphere.materialId = 7;
    g.addPrimitive(sphere);
    AnimatedType<AffineTm> tm(placed(Pos(0, 5, 0), 1.f));
    IInstance* inst = g.addInstance(tm, nullptr, 0);
    IMaterialSet red, green;
    red.material = nativeDiffuse(ColorOrMap(Rgb(0.8f, 0, 0)));
    green.material = nativeDiffuse(ColorOrMap(Rgb(0, 0.8f, 0)));
    inst->addMaterial(red);
    inst->addMaterial(green);
    core->scene().setEnvironment(ColorOrMap(Rgb(1, 1, 1)), 0);

    SceneCompiler compiler;
    AutoPtr<SceneDef> def = compiler.compile(*core);
    ASSERT_EQ(def->groups.size(), 1u);
    ASSERT_EQ(def->instances.size(), 1u);
    EXPECT_EQ(def->groups[0].mesh.triangles.size(), 2u);
    // Replaces the compiled camera, and has to do so before the scene is moved into the tracer. At
    // a distance of 10 the view is 20 units wide, or 1.6 pixels per unit.
    def->camera = lookAt(Pos(0, -5, 0), Pos(0, 5, 0), 90.f, 2.f);
    PathTracer tracer;
    tracer.setScene(std::move(def));
    const Halvet::Bitmap img = render(tracer, 32);
    // The quad spans x from -3 to -1, which is columns 11.2 to 14.4, so the window from 12 to 14
    // stays clear of its edges. The top right pixel sees past both objects to the environment.
    const Rgb quad = mean(img, 12, 7, 14, 9), ball = mean(img, 15, 7, 17, 9), sky = pixel(img, 31, 0);
    // Each sees the other, so neither gets the whole environment.
    EXPECT_GT(quad.x, 0.6f);
    EXPECT_LT(quad.y, 0.1f);
    EXPECT_GT(ball.y, 0.6f);
    EXPECT_LT(ball.x, 0.1f);
    EXPECT_NEAR(sky.x, 1.f, 1e-4f);
}

TEST(SceneCompiler, CameraRecordPlacesTheCamera) {
    const float deg = DEG_TO_RAD;
    CameraData looking;
    looking.createPerspective(AnimatedType<Pos>(Pos(0, -10, 0)), AnimatedType<Pos>(Pos(0, 0, 0)),
                              AnimatedType<Dir>(Dir(0, 0, 1)), AnimatedType<float>(90 * deg), 0);
    CameraData planes = looking;
    // Overrides the axes that createPerspective set up. The right edge of the image must then look
    // along forward plus the new x axis, which is (0, 1, 1) before normalising.
    planes.xVect = AnimatedType<Dir>(Dir(0, 0, 1)); // turned a quarter: right is up
    planes.yVect = AnimatedType<Dir>(Dir(-1, 0, 0));
    CameraData ortho;
    // Apart from the height this is the identity, so the camera looks along its own -z axis with x
    // to the right. At the right edge the ray starts half the width of 4 from the centre, at x =
    // 2.
    AffineTm down; // looking along -z from z = 5
    down.m[2][3] = 5;
    ortho.createOrtho(AnimatedType<AffineTm>(down), 4.f);
    struct Case {
        const char* name;
        CameraData data;
        Vec2 image;
        Pos origin;
        Dir dir;
    } cases[] = {
        {"centre", looking, {0.5f, 0.5f}, Pos(0, -10, 0), Dir(0, 1, 0)},
        {"right edge at 45 degrees", looking, {1.f, 0.5f}, Pos(0, -10, 0), normalize(Dir(1, 1, 0))},
        {"top edge of a square image", looking, {0.5f, 0.f}, Pos(0, -10, 0), normalize(Dir(0, 1, 1))},
        {"image-plane vectors", planes, {1.f, 0.5f}, Pos(0, -10, 0), normalize(Dir(0, 1, 1))},
        {"ortho by transform", ortho, {1.f, 0.5f}, Pos(2, 0, 5), Dir(0, 0, -1)},
    };
    for (const Case& c : cases) {
        // A square image makes the vertical angle equal to the horizontal 90 degrees, so the top
        // edge is at 45 degrees too.
        const Camera cam(SceneCompiler::camera(c.data, Pixel{64, 64}));
        const Optional<Render::Ray> r = cam.generate(c.image.x, c.image.y, {0.5f, 0.5f}, 0.5f);
        ASSERT_TRUE(r) << c.name;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(r->origin[k], c.origin[k], 1e-4f) << c.name;
            EXPECT_NEAR(r->dir[k], c.dir[k], 1e-4f) << c.name;
        }
    }
}

TEST(SceneCompiler, CameraAspectRegionAndDepthOfField) {
    CameraData c;
    c.createPerspective(AnimatedType<Pos>(Pos(0, 0, 0)), AnimatedType<Pos>(Pos(0, 1, 0)),
                        AnimatedType<Dir>(Dir(0, 0, 1)), AnimatedType<float>(1.f), 0);
    EXPECT_FLOAT_EQ(SceneCompiler::camera(c, Pixel{200, 100}).aspectRatio, 2.f) << "from the image";
    // The image is now the right half of a wider frame: 100 pixels stand for half the width, so
    // the full frame is 200 by 100 and its ratio 2.
    c.regionStart = Vec2{0.5f, 0.f};
    EXPECT_FLOAT_EQ(SceneCompiler::camera(c, Pixel{100, 100}).aspectRatio, 2.f)
        << "the image shows half the frame's width";
    // A ratio given by the scene wins over both the image size and the region, which is still set
    // at this point.
    c.aspectRatioGiven = true;
    c.aspectRatio = 1.5f;
    EXPECT_FLOAT_EQ(SceneCompiler::camera(c, Pixel{100, 100}).aspectRatio, 1.5f) << "given by the scene";

    c.dofEnabled = true;
    c.fStop = 2.f;
    c.focalLengthForDof = AnimatedType<float>(50.f);
    const CameraDef d = SceneCompiler::camera(c, Pixel{100, 100});
    EXPECT_TRUE(d.dof);
    // 50 / 2 is a diameter of 25 mm, half of it is a radius of 12.5 mm, and 0.1 turns that into
    // 1.25 cm.
    EXPECT_NEAR(d.apertureRadius, 50.f / 2.f * 0.5f * 0.1f, 1e-5f) << "a 50 mm lens at f/2, in centimetres";
    EXPECT_GT(SceneCompiler::camera(c, Pixel{100, 100}).apertureRadius, 0.f);
    c.fStop = 8.f;
    EXPECT_LT(SceneCompiler::camera(c, Pixel{100, 100}).apertureRadius, d.apertureRadius) << "a smaller aperture";
}

TEST(SceneCompiler, RenderElementsByTypeCode) {
    RenderElementData depth;
    depth.type = RenderElementType::Z_DEPTH;
    depth.minDistance = 2;
    depth.maxDistance = 20;
    RenderElementData comps;
    comps.type = RenderElementType::COMPONENTS;
    comps.direct[0] = 1;
    comps.indirect[2] = 1;
    comps.emission = 1;
    RenderElementData ids;
    ids.type = RenderElementType::ID;
    ids.idType = RenderElementData::INSTANCE;
    RenderElementData unknown;
    // A type code the compiler does not know gives an empty result instead of some default
    // element.
    unknown.type = 4242;
    const auto d = SceneCompiler::element(depth), c = SceneCompiler::element(comps), i = SceneCompiler::element(ids);
    // All three results are optional, so they are asserted before the checks dereference them.
    ASSERT_TRUE(d && c && i);
    EXPECT_EQ(d->kind, ElementKind::Depth);
    EXPECT_FLOAT_EQ(d->maxDistance, 20.f);
    EXPECT_EQ(c->kind, ElementKind::Components);
    // Also looks at a flag that was not set, so turning on a whole group at once would fail.
    EXPECT_TRUE(c->direct[0] && !c->direct[2] && c->indirect[2] && c->emission);
    EXPECT_EQ(i->idKind, ElementDef::IdKind::Instance);
    EXPECT_FALSE(SceneCompiler::element(unknown));
}

TEST(SceneCompiler, CameraRecordLensEffectsAndStereo) {
    CameraData base;
    base.createPerspective(AnimatedType<Pos>(Pos(0, 0, 0)), AnimatedType<Pos>(Pos(0, 1, 0)),
                           AnimatedType<Dir>(Dir(0, 0, 1)), AnimatedType<float>(1.f), 0);
    // Highest point reached by the aperture's samples, and the lowest and highest x.
    struct Extent {
        // Each limit starts beyond the opposite side of the aperture, so the first sample replaces
        // it.
        float top = -2, left = 2, right = -2;
    };
    const auto extentOf = [](const Aperture& a) {
        Extent e;
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j) {
                // Samples the middles of a 64 by 64 grid. They come close to the outline without
                // quite reaching it, which the tolerance of 0.06 allows for.
                const Vec2 p = a.sample({(float(i) + 0.5f) / 64.f, (float(j) + 0.5f) / 64.f});
                e.top = std::max(e.top, p.y), e.left = std::min(e.left, p.x), e.right = std::max(e.right, p.x);
            }
        return e;
    };
    CameraImage leftHalf; // 2 x 1: bright left, dark right
    leftHalf.width = 2;
    leftHalf.height = 1;
    leftHalf.cells = {Vec4(1, 1, 1, 1), Vec4(0, 0, 0, 1)};
    struct Case {
        const char* name;
        int bokehKind, blades;
        float rotation, anamorphic;
        CameraImage shape;
        Aperture::Shape expected;
        // Top, left and right, in that order. Three blades with a corner up reach 1 at the top and
        // cos(30 degrees) = 0.87 to the sides; turned half round, a flat edge is on top at 0.5. An
        // anamorphic value of 3 gives sqrt(1 + 3) = 2 in height and 1 / 2 in width, which keeps
        // the area.
        Extent extent;
    } cases[] = {
        {"round", 0, 6, 0.f, 0.f, {}, Aperture::Shape::Round, {1.f, -1.f, 1.f}},
        {"three blades, corner up", 1, 3, 0.f, 0.f, {}, Aperture::Shape::Polygon, {1.f, -0.87f, 0.87f}},
        {"three blades turned half a turn", 1, 3, 180.f, 0.f, {}, Aperture::Shape::Polygon, {0.5f, -0.87f, 0.87f}},
        {"image lit on its left", 2, 6, 0.f, 0.f, leftHalf, Aperture::Shape::Image, {0.5f, -1.f, 0.f}},
        {"image that did not load stays round", 2, 6, 0.f, 0.f, {}, Aperture::Shape::Round, {1.f, -1.f, 1.f}},
        {"anamorphic squeeze", 0, 6, 0.f, 3.f, {}, Aperture::Shape::Round, {std::sqrt(4.f), -0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraData r = base;
        r.bokehKind = c.bokehKind;
        r.bokehBlades = c.blades;
        r.bokehRotation = c.rotation;
        r.bokehShape = c.shape;
        r.lensAnamorphic = c.anamorphic;
        const CameraDef d = SceneCompiler::camera(r, Pixel{64, 64});
        EXPECT_EQ(d.aperture.shape(), c.expected);
        const Extent e = extentOf(d.aperture);
        EXPECT_NEAR(e.top, c.extent.top, 0.06f);
        EXPECT_NEAR(e.left, c.extent.left, 0.06f);
        EXPECT_NEAR(e.right, c.extent.right, 0.06f);
    }

    CameraData lens = base;
    lens.lensVignetting = 1.f;
    // Kind 1 distorts by the amount alone, so the map has to stay empty; kind 2 further down uses
    // an image.
    lens.distortionKind = 1;
    lens.distortionAmount = 0.5f;
    lens.stereoEnabled = true;
    lens.eyeSeparation = 0.3f;
    lens.frontOffset = 0.1f;
    lens.convergenceDistance = 5.f;
    const CameraDef d = SceneCompiler::camera(lens, Pixel{64, 32});
    EXPECT_FLOAT_EQ(d.vignetting, 1.f);
    EXPECT_FLOAT_EQ(d.distortionAmount, 0.5f);
    EXPECT_TRUE(d.distortionMap.empty());
    EXPECT_TRUE(d.stereo.enabled);
    EXPECT_FLOAT_EQ(d.stereo.eyeSeparation, 0.3f);
    EXPECT_FLOAT_EQ(d.stereo.frontOffset, 0.1f);
    EXPECT_FLOAT_EQ(d.stereo.convergenceDistance, 5.f);
    // Checked at the corner of the image, where vignetting of 1 should remove more than half the
    // light.
    EXPECT_LT(Camera(d).vignettingAt(0.f, 0.f), 0.5f);

    // A distortion image of one cell that moves every position a tenth of the width to the right and a
    // tenth of the width up: the centre then shows what lies right of and above it.
    CameraData mapped = base;
    mapped.distortionKind = 2;
    // Still set although an image is given, to show that the image takes precedence.
    mapped.distortionAmount = 0.5f;
    mapped.distortionImage.width = mapped.distortionImage.height = 1;
    mapped.distortionImage.cells = {Vec4(0.1f, 0.1f, 0, 1)};
    const CameraDef m = SceneCompiler::camera(mapped, Pixel{64, 32});
    ASSERT_FALSE(m.distortionMap.empty()) << "the image is used instead of the amount";
    // The centre moves from x = 0.5 to 0.6. Upwards means a smaller y, and the image is twice as
    // wide as high, so 0.1 of the width takes y from 0.5 to 0.3.
    const Vec2 shown = m.distortionMap.lookup({0.5f, 0.5f});
    EXPECT_NEAR(shown.x, 0.6f, 1e-5f);
    EXPECT_NEAR(shown.y, 0.5f - 0.1f * 2.f, 1e-5f) << "a tenth of the width is a fifth of the height";
}

TEST(SceneCompiler, RenderSelectionKeepsTheSelectedInstances) {
    const NodeId a = reinterpret_cast<NodeId>(std::uintptr_t(1)), b = reinterpret_cast<NodeId>(std::uintptr_t(2));
    // The same list of nodes serves both cases: with included set it names the nodes to keep,
    // without it the nodes to leave out.
    ExcludedNodes onlyA, allButA;
    onlyA.included = true;
    onlyA.nodes = {a};
    allButA.nodes = {a};
    struct Case {
        const char* name;
        Optional<ExcludedNodes> selection;
        bool seesA, seesB;
    } cases[] = {
        {"no selection", {}, true, true},
        {"A included", onlyA, true, false},
        {"A excluded", allButA, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto core =
            makeSharedPtr<RenderingCore>(makeSharedPtr<StandaloneSettings>(), makeSharedPtr<NullLogger>(), "Main");
        core->frameBuffer().setResolution(Pixel{32, 16}, Pixel{0, 0}, Pixel{32, 16});
        IGeometryGroup& g = *core->scene().getGeometryGroup(0);
        g.addPrimitive(SphereData());
        NativeMtlData lamp;
        // A glowing material needs no lights in the scene, so one pass is enough to tell whether
        // an instance is there.
        lamp.emission.color = ColorOrMap(Rgb(1, 1, 1));
        lamp.medium = MediumData().createMedium();
        IMaterialSet set;
        set.material = lamp.createMaterial();
        g.addInstance(AnimatedType<AffineTm>(placed(Pos(-2, 5, 0), 1.f)), a, 0)->addMaterial(set);
        g.addInstance(AnimatedType<AffineTm>(placed(Pos(2, 5, 0), 1.f)), b, 0)->addMaterial(set);
        // The selection has to be in the scene before compile runs. In the first case it is not
        // set at all, rather than set to an empty list.
        if (c.selection) core->scene().setRenderSelected(*c.selection, 0);
        SceneCompiler compiler;
        AutoPtr<SceneDef> def = compiler.compile(*core);
        def->camera = lookAt(Pos(0, -5, 0), Pos(0, 5, 0), 90.f, 2.f);
        PathTracer tracer;
        tracer.setScene(std::move(def));
        const Halvet::Bitmap img = render(tracer, 1);
        // The spheres sit at x = -2 and x = 2 at a distance of 10, with 1.6 pixels per unit, which
        // puts their centres at columns 12.8 and 19.2.
        EXPECT_EQ(pixel(img, 12, 8).x > 0.5f, c.seesA);
        EXPECT_EQ(pixel(img, 19, 8).x > 0.5f, c.seesB);
    }
}

TEST(SceneCompiler, RenderElementOptionsReachTheRenderer) {
    // Starts from a fresh record each time and lets the caller change it before it is converted,
    // so no option carries over from one check to the next.
    const auto record = [](int type, const Function<void(RenderElementData&)>& set) {
        RenderElementData r;
        r.type = type;
        set(r);
        return SceneCompiler::element(r);
    };
    const auto comps = record(RenderElementType::COMPONENTS, [](RenderElementData& r) { r.volumetricIndirect = 1; });
    ASSERT_TRUE(comps);
    EXPECT_TRUE(comps->volumetricIndirect && !comps->volumetricDirect && !comps->emission);
    const auto ao = record(RenderElementType::AMBIENT_OCCLUSION, [](RenderElementData& r) { r.intOption = 12; });
    EXPECT_EQ(ao->rays, 12);
    // Lighting takes its component from componentByte, while albedo below takes it from component.
    // Reading the wrong one of the two fields would leave the option without effect.
    const auto lighting = record(RenderElementType::LIGHTING, [](RenderElementData& r) { r.componentByte = 3; });
    EXPECT_EQ(lighting->component, 3);
    const auto albedo = record(RenderElementType::ALBEDO, [](RenderElementData& r) { r.component = 4; });
    EXPECT_EQ(albedo->component, 4);
    const auto normals = record(RenderElementType::NORMALS, [](RenderElementData& r) { r.shadingNormal = false; });
    EXPECT_FALSE(normals->shadingNormals);
    const auto velocity = record(RenderElementType::VELOCITY, [](RenderElementData& r) {
        r.velocityMode = RenderElementData::CAMERA;
        r.velocityMultiplier = 2;
        r.velocityOffset = 0.5f;
    });
    EXPECT_TRUE(velocity->cameraVelocity);
    EXPECT_FLOAT_EQ(velocity->velocityMultiplier, 2.f);
    EXPECT_FLOAT_EQ(velocity->velocityOffset, 0.5f);
    const auto select = record(RenderElementType::LIGHT_SELECT, [](RenderElementData& r) {
        r.lightSelect.nodes = {reinterpret_cast<NodeId>(std::uintptr_t(5))};
        r.lightSelect.environments = {2, 0};
    });
    ASSERT_EQ(select->lightNodes.size(), 1u);
    // The order of the environments is kept as given and not sorted.
    EXPECT_EQ(select->lightEnvironments, (Stack<int>{2, 0}));
    EXPECT_EQ(record(RenderElementType::NOISE, [](RenderElementData&) {})->kind, ElementKind::Noise);
    // A denoised element maps to the same kind as the final image.
    EXPECT_EQ(record(RenderElementType::DENOISED, [](RenderElementData&) {})->kind, ElementKind::Beauty);
}

TEST(SceneCompiler, ShutterIntervalChoosesTheTimesThatAreRendered) {
    // A sphere one unit wide crossing from x = -2 (pixel 4) to x = 2 (pixel 27) over the frame.
    struct Case {
        // The shutter as the scene gives it, including values outside 0 to 1, an end before the
        // start, and values that are not numbers.
        float minT, maxT;
        int sharpAt;         // pixel column where it stands still, or -1 for a blur over the whole way
        float worldVelocity; // x motion over the interval
        bool warns;
    };
    // Valid intervals pass without a warning. An interval of -1 to 2 is cut to 0 to 1 and one of
    // NAN becomes the whole frame, so both show the full motion of 4 units, from x = -2 to x = 2.
    // A single instant shows a still sphere with velocity 0.
    const Case
        cases
            [] =
                {
                    {0, 1, -1, 4, false},       {0, 0, 4, 0, false},  {1, 1, 27, 0, false},
                    {0.5f, 0.5f, 16, 0, false}, {-1, 2, -1, 4, true}, {NAN, NAN, -1, 4, true},
                    {0.5f, 0.25f, 16, 0, true}, // ends before it starts: that instant
                };
    for (const Case& c : cases) {
        CameraData data;
        data.target.setStatic(Pos(0, 0, -10));
        data.fov.setStatic(30.f * DEG_TO_RAD);
        data.minT = c.minT;
        data.maxT = c.maxT;
        float open = 0, close = 0;
        // The return value says whether the interval had to be corrected, which is what the
        // warning depends on.
        EXPECT_EQ(SceneCompiler::shutterInterval(data, open, close), c.warns) << c.minT << " " << c.maxT;
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = 32;
        s->settings.height = 8;
        // Two keys in place of the one from addSphere. The view is 5.36 units wide at a distance
        // of 10, so x = -2 lands at column 4.1 and x = 2 at column 27.9.
        addSphere(*s, diffuse(Rgb(1, 1, 1)), Pos(0, 0, -10), 0.5f).transforms = {placed(Pos(-2, 0, -10), 0.5f),
                                                                                 placed(Pos(2, 0, -10), 0.5f)};
        s->camera = SceneCompiler::camera(data, Pixel{32, 8});
        ElementDef velocity;
        velocity.kind = ElementKind::Velocity;
        s->elements.push_back(velocity);
        PathTracer t;
        t.setScene(std::move(s));
        const Halvet::Bitmap img = render(t, 64);
        // Row 4 runs close to the sphere's middle. There is no environment, so alpha is the share
        // of samples that met the sphere.
        const auto alpha = [&](int x) { return img.at(x, 4)[3]; };
        if (c.sharpAt >= 0) {
            EXPECT_GT(alpha(c.sharpAt), 0.99f) << c.minT << " " << c.maxT;
            for (const int x : {4, 10, 16, 22, 27})
                if (std::abs(x - c.sharpAt) > 3) {
                    EXPECT_EQ(alpha(x), 0.f) << c.minT << " " << c.maxT << " at " << x;
                }
        } else {
            for (const int x : {4, 16, 27}) {
                // The blurred sphere covers a column for a fraction of the frame: about 1 / 4 in
                // the middle, where its width of 1 passes during a motion of 4, and less at the
                // two ends.
                EXPECT_GT(alpha(x), 0.1f) << c.minT << " " << c.maxT << " at " << x;
                EXPECT_LT(alpha(x), 0.6f) << c.minT << " " << c.maxT << " at " << x;
            }
        }
        const Halvet::Bitmap moving = render(t, 8, 1, 4, 0);
        const float* v = moving.at(c.sharpAt >= 0 ? c.sharpAt : 16, 4);
        ASSERT_GT(v[3], 0.f);
        // Samples that miss the sphere add nothing to velocity or alpha, so dividing by alpha
        // gives the velocity of the samples that hit. The assert before it rules out a division by
        // zero.
        EXPECT_NEAR(v[0] / v[3], c.worldVelocity, 0.01f) << c.minT << " " << c.maxT;
    }
}

// Goes through a complete compile rather than calling shutterInterval directly, so it also covers
// the log. Exactly one line is expected, quoting both the given values and the interval used.
TEST(SceneCompiler, ShutterOutsideTheFrameIsClampedWithOneWarning) {
    halvet_test::CoreFixture f(8, 8);
    f.core->scene().getCamera().minT = 0.5f;
    f.core->scene().getCamera().maxT = 3.f;
    const AutoPtr<SceneDef> def = SceneCompiler().compile(*f.core);
    EXPECT_EQ(def->camera.shutterOpen, 0.5f);
    EXPECT_EQ(def->camera.shutterClose, 1.f);
    const std::vector<std::string> lines = f.logger->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "Warning: the camera's shutter interval (minT 0.5, maxT 3) must lie within 0 to 1 and not end before it "
              "starts; rendering 0.5 to 1");
    // The clamped values belong to the compiled camera; compile must leave the scene's own record
    // as it was.
    EXPECT_EQ(f.core->scene().getCamera().maxT, 3.f) << "the record keeps what the scene said";
}
