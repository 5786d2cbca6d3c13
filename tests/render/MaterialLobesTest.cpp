/*
 * Checks the material lobes by rendering small scenes and comparing brightness, and by calling the
 * BSDF directly where an exact value is wanted. Most tests build a material, put it on a sphere or
 * a quad, hand the scene to a path tracer and average a window of the picture. A white environment
 * shows how much energy a material keeps, since a lossless one reads 1; a sun shows the form of
 * the highlight. The remaining tests pass core material records through the scene compiler and
 * compare the resulting fields, without rendering.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "HalvetCore/MtlData.h"
#include "render/Bsdf.h"
#include "render/RenderFixtures.h"
#include "render/SceneCompiler.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;
using Halvet::Bitmap;

namespace {

// A white reflector that leaves the index and the flags at the material's defaults. An anisotropy
// of 0.5 is the round lobe in the tests below, and values towards 1 stretch it.
SharedPtr<SurfaceMaterial> metal(BsdfLobeType shape, float anisotropy, float glossiness = 0.5f) {
    auto m = makeSharedPtr<SurfaceMaterial>();
    m->reflectColor = Param(1.f);
    m->reflectGlossiness = Param(glossiness);
    m->anisotropy = Param(anisotropy);
    m->bsdfType = shape;
    return m;
}

/// A sphere of radius 1 under a sun, against black.
Bitmap underSun(SharedPtr<const SurfaceMaterial> m, int passes = 32) {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 32;
    s->settings.maxDepth = 4;
    addSphere(*s, std::move(m), Pos(0, 0, 0), 1.f);
    s->sun.enabled = true;
    s->sun.direction = normalize(Dir(-0.6f, -1, 0.7f));
    s->sun.radiance = Rgb(2, 2, 2);
    s->camera = lookAt(Pos(0, -4, 0), Pos(0, 0, 0), 35.f);
    PathTracer t;
    // The tracer owns the scene from here on, so `s` is empty afterwards and must be complete
    // before this line.
    t.setScene(std::move(s));
    return render(t, passes);
}

/// A sphere of radius 1 in a white environment.
Bitmap furnace(SharedPtr<const SurfaceMaterial> m, int passes = 64, int size = 24) {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = size;
    // A path cut off at the depth limit loses its light, which would read as energy lost by the
    // material; hence a limit far above those of the other scenes.
    s->settings.maxDepth = 64;
    addSphere(*s, std::move(m), Pos(0, 0, 0), 1.f);
    s->environments.push_back(EnvironmentDef{0, Param(1.f)});
    s->camera = lookAt(Pos(0, -4, 0), Pos(0, 0, 0), 30.f);
    PathTracer t;
    t.setScene(std::move(s));
    return render(t, passes);
}

// Counts pixels strictly above the level. With a level taken as a share of the picture's own peak,
// the count measures how wide a highlight is, whatever its height.
int brighterThan(const Bitmap& b, float level) {
    int n = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) n += luminance(pixel(b, x, y)) > level;
    return n;
}

// Starts from 0, so a black picture has a peak of 0.
float peak(const Bitmap& b) {
    float m = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) m = std::max(m, luminance(pixel(b, x, y)));
    return m;
}

} // namespace

TEST(MaterialLobes, ReflectionShapesKeepTheirEnergyAndShapeTheHighlight) {
    // The order is relied on below, where pictures are addressed by number: 0 is Phong, 1 Ward, 2
    // Ashikhmin and 3 Ggx. `names` has to follow the same order.
    const BsdfLobeType shapes[] = {BsdfLobeType::Phong, BsdfLobeType::Ward, BsdfLobeType::Ashikhmin, BsdfLobeType::Ggx};
    const char* names[] = {"Phong", "Ward", "Ashikhmin", "Ggx"};
    // Without Fresnel a rough mirror reflects most of a white surrounding, whatever its lobe (Ggx's
    // single scattering loses the most).
    for (int i = 0; i < 4; ++i)
        for (const float aniso : {0.5f, 0.9f}) {
            // The window is the middle 6 x 6 of 24 x 24 pixels; the upper bounds are exclusive. It
            // stays well inside the sphere, so no bare background, which is white too, can hide a
            // loss.
            const Rgb m = mean(furnace(metal(shapes[i], aniso)), 9, 9, 15, 15);
            EXPECT_GT(m.y, 0.8f) << names[i] << " anisotropy " << aniso;

            // A lobe that returned more than it received would pass 1; the extra 0.02 is room for
            // sampling noise.
            EXPECT_LT(m.y, 1.02f) << names[i] << " anisotropy " << aniso;
        }
    Bitmap round[4], stretched[4];
    for (int i = 0; i < 4; ++i) {
        round[i] = underSun(metal(shapes[i], 0.5f));
        stretched[i] = underSun(metal(shapes[i], 0.95f));
    }
    // The same material at 32 and at 64 passes differs by noise alone, and that difference is the
    // yardstick for the comparisons below. Pictures count as different above four times this value
    // and as alike below twice it, where the added 1e-3 keeps the limit usable if the noise comes
    // out tiny.
    const double noise =
        rmse(underSun(metal(BsdfLobeType::Ggx, 0.5f), 32), underSun(metal(BsdfLobeType::Ggx, 0.5f), 64));
    EXPECT_GT(rmse(round[0], round[3]), 4 * noise) << "Phong is not Ggx";
    EXPECT_GT(rmse(round[1], round[3]), 4 * noise) << "Ward is not Ggx";
    EXPECT_LT(rmse(round[2], round[0]), 2 * noise + 1e-3) << "without anisotropy Ashikhmin's lobe is Phong's";
    EXPECT_LT(rmse(stretched[0], round[0]), 2 * noise + 1e-3) << "Phong stays round";
    // Starts at 1 because Phong, at 0, has just been shown to ignore the anisotropy.
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(rmse(stretched[i], round[i]), 4 * noise) << names[i] << " follows the anisotropy";
    // Ggx has the longest tail: its highlight is lower and spreads over more of the sphere.
    EXPECT_LT(peak(round[3]), peak(round[1]));
    // Each picture is measured against 5 % of its own peak. One fixed level for both would mix the
    // height of the highlight with its width, and Ggx has the lower peak.
    EXPECT_GT(brighterThan(round[3], 0.05f * peak(round[3])), brighterThan(round[1], 0.05f * peak(round[1])));
}

TEST(MaterialLobes, AnisotropyFollowsTheObjectOrTheChosenMapChannel) {
    // A floor whose channel 0 runs u along x and channel 1 u along y, under a low sun.
    auto scene = [](AnisoMode mode, int channel, bool turned) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 32;
        s->settings.maxDepth = 2;
        auto m = metal(BsdfLobeType::Ggx, 0.95f, 0.6f);
        m->anisoMode = mode;
        m->anisoMappingChannel = channel;
        // The reference points into the scene, so it may be used only until the scene is moved
        // into the tracer.
        InstanceDef& floor = addQuad(*s, m, Pos(-2, -2, 0), Dir(4, 0, 0), Dir(0, 4, 0));
        MapChannel swapped;
        // The usual corner coordinates with u and v exchanged: the second corner gets (0, 1)
        // instead of (1, 0), so u grows along y. Added behind the quad's own channel, this becomes
        // channel 1.
        swapped.coords = {Pos(0, 0, 0), Pos(0, 1, 0), Pos(1, 1, 0), Pos(1, 0, 0)};
        swapped.faces = {{0, 1, 2}, {0, 2, 3}};
        s->groups[0].mesh.channels.push_back(swapped);
        if (turned) {
            AffineTm quarter; // a quarter turn about z: the square covers the same floor
            // Maps (x, y) to (-y, x): the corner (2, -2) goes to (2, 2), so the outline stays the
            // same, while the object's x axis now points along y. A turned floor should therefore
            // look like the unturned one using channel 1.
            quarter.m = {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}};
            floor.transforms = {quarter};
        }
        s->sun.enabled = true;
        s->sun.direction = normalize(Dir(0.3f, 1, 0.5f));
        s->sun.radiance = Rgb(2, 2, 2);
        s->camera = lookAt(Pos(0, -3, 2), Pos(0, 0, 0), 60.f);
        PathTracer t;
        t.setScene(std::move(s));
        return render(t, 16);
    };
    const Bitmap object = scene(AnisoMode::Object, 0, false);
    const Bitmap channel1 = scene(AnisoMode::UVW, 1, false);
    // The two pictures are the references for all cases below. If they were alike, being nearer to
    // one than to the other would mean nothing, so the test stops here.
    ASSERT_GT(rmse(object, channel1), 0.02) << "the highlight turns with the direction";

    struct Case {
        const char* name;
        Bitmap image;
        // Points at one of the two reference pictures above, which live until the end of the test.
        const Bitmap* like;
        const Bitmap* unlike;
    } cases[] = {
        {"channel 0 runs along the object's x", scene(AnisoMode::UVW, 0, false), &object, &channel1},
        {"a channel the surface lacks: the object's axes", scene(AnisoMode::UVW, 7, false), &object, &channel1},
        {"a turned object turns its direction", scene(AnisoMode::Object, 0, true), &channel1, &object},
        {"a turned object turns its map channel's direction too", scene(AnisoMode::UVW, 0, true), &channel1, &object},
    };
    // A ratio is used instead of a fixed limit: the picture must be over three times nearer to the
    // expected reference than to the other.
    for (const Case& c : cases) EXPECT_LT(rmse(c.image, *c.like) * 3, rmse(c.image, *c.unlike)) << c.name;
}

TEST(MaterialLobes, BsdfFlagsTurnFresnelAndEnergyConservationOff) {
    // The flags replace the material's default set as a whole, so passing 0 leaves Fresnel on and
    // switches energy conservation off.
    auto coated = [](Rgb diffuse, std::uint8_t flags) {
        auto m = makeSharedPtr<SurfaceMaterial>();
        m->diffuse = Param(diffuse);
        m->reflectColor = Param(1.f);
        m->reflectIor = Param(1.5f);
        m->bsdfFlags = flags;
        return m;
    };
    // Facing the camera, a coat of index 1.5 reflects 4 % of the white surrounding.
    const Rgb fresnel = mean(furnace(coated(Rgb(0, 0, 0), BsdfFlag::CONSERVE_ENERGY)), 11, 11, 13, 13);
    // With a black base under the coat, whatever is seen is the coat's reflection. The window is
    // the middle 2 x 2 pixels, where the sphere faces the camera; further out Fresnel would raise
    // the value.
    const Rgb mirror =
        mean(furnace(coated(Rgb(0, 0, 0), BsdfFlag::CONSERVE_ENERGY | BsdfFlag::NO_FRESNEL)), 11, 11, 13, 13);
    EXPECT_NEAR(fresnel.y, 0.04f, 0.01f);
    EXPECT_NEAR(mirror.y, 1.f, 0.01f);
    // Without energy conservation the diffuse under the coat keeps all of its 0.8.
    const Rgb kept = mean(furnace(coated(Rgb(0.8f, 0.8f, 0.8f), 0)), 11, 11, 13, 13);
    const Rgb shared = mean(furnace(coated(Rgb(0.8f, 0.8f, 0.8f), BsdfFlag::CONSERVE_ENERGY)), 11, 11, 13, 13);
    // The coat's 0.04 is simply added to the diffuse 0.8, giving 0.84.
    EXPECT_NEAR(kept.y, 0.84f, 0.02f);
    // The diffuse part gets only what the coat lets through: 0.04 + 0.96 * 0.8 = 0.808.
    EXPECT_NEAR(shared.y, 0.808f, 0.02f);
    // The two tolerances above overlap, 0.82 to 0.86 and 0.788 to 0.828, so the order is checked
    // on its own. The expected gap is 0.032.
    EXPECT_GT(kept.y, shared.y + 0.015f);
}

TEST(MaterialLobes, DispersionBendsBlueMoreThanRedByTheAbbeNumber) {
    // An Abbe number of 0 stands for no dispersion, not for an infinite spread.
    EXPECT_EQ(dispersedIor(1.5f, 0.f), (std::array<float, 3>{1.5f, 1.5f, 1.5f}));
    const std::array<float, 3> n = dispersedIor(1.5f, 20.f);
    EXPECT_NEAR(n[2] - n[0], 0.5f / 20.f, 1e-4f) << "blue minus red index is (n - 1) / Abbe";
    // Green keeps the material's index; red and blue are moved to either side of it.
    EXPECT_FLOAT_EQ(n[1], 1.5f);

    // Light from above at 45 degrees into smooth glass: the angle it leaves at per channel.
    auto bend = [](float abbe, float uChannel, int& channel, Rgb& weight) {
        SurfaceMaterial glass;
        glass.refractColor = Param(1.f);
        glass.refractIor = Param(1.5f);
        glass.abbe = abbe;
        ShadePoint sp;
        sp.rayDir = normalize(Dir(1, 0, -1));
        sp.dPdu[0] = Dir(1, 0, 0);
        sp.channelCount = 1;
        Bsdf b;
        b.setup(glass, sp);
        BsdfSample s;
        // `uChannel` is the random number that picks the colour channel. Below, 0.1 picks red (0)
        // and 0.9 picks blue (2), while the other random numbers stay fixed so that only the index
        // changes the direction.
        EXPECT_TRUE(b.sample(-sp.rayDir, 0.5f, Vec2{0.5f, 0.5f}, s, uChannel));
        EXPECT_TRUE(s.transmission);
        channel = s.channel;
        weight = s.weight;
        // The normal is z, so the length of the xy part of the unit direction is the sine of the
        // angle to it. Without dispersion that is sin 45 / 1.5 = 0.471, about 28 degrees.
        return std::asin(std::sqrt(s.wi.x * s.wi.x + s.wi.y * s.wi.y));
    };
    int channel = 0;
    Rgb w;
    const float plain = bend(0.f, 0.1f, channel, w);
    EXPECT_EQ(channel, -1) << "no dispersion: every channel goes together";
    EXPECT_EQ(w, Rgb(1, 1, 1));
    const float red15 = bend(15.f, 0.1f, channel, w);
    EXPECT_EQ(channel, 0);
    // One channel out of three is followed, so it weighs 3 to make up for the two left out;
    // averaged over the choices each channel is back at 1.
    EXPECT_EQ(w, Rgb(3, 0, 0)) << "the path carries the chosen channel alone";
    const float blue15 = bend(15.f, 0.9f, channel, w);
    EXPECT_EQ(channel, 2);
    const float red60 = bend(60.f, 0.1f, channel, w), blue60 = bend(60.f, 0.9f, channel, w);
    EXPECT_GT(red15, plain);
    EXPECT_LT(blue15, plain) << "blue bends closer to the normal";
    // The index spread is 0.5 / 15 = 0.033 against 0.5 / 60 = 0.0083, a factor of 4; asking for
    // more than 3 leaves room for the bend not being quite linear.
    EXPECT_GT(red15 - blue15, 3.f * (red60 - blue60)) << "a lower Abbe number spreads the colours more";

    // A dispersive sphere in a white surrounding stays white, yet splits a black and white edge into colours.
    auto glass = [](float abbe) {
        auto m = makeSharedPtr<SurfaceMaterial>();
        m->refractColor = Param(1.f);
        m->refractIor = Param(1.5f);
        m->abbe = abbe;
        return m;
    };
    // Each dispersed path carries one channel, so the colours are noisier than in a plain furnace
    // and need more passes to settle within 0.03.
    const Rgb white = mean(furnace(glass(20.f), 128), 9, 9, 15, 15);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(white[c], 1.f, 0.03f) << "channel " << c;
    // White for directions with positive x and black for the rest, giving one sharp vertical edge
    // behind the sphere. It depends on the ray direction alone.
    struct HalfSky final : ITexture {
        Vec4 color(const ShadePoint& sp) const override {
            return sp.rayDir.x > 0 ? Vec4(1, 1, 1, 1) : Vec4(0, 0, 0, 1);
        }
        Vec2 mono(const ShadePoint& sp) const override { return Vec2{sp.rayDir.x > 0 ? 1.f : 0.f, 1.f}; }
    };
    auto edge = [&](float abbe) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 24;
        s->settings.maxDepth = 16;
        addSphere(*s, glass(abbe), Pos(0, 0, 0), 1.f);
        s->environments.push_back(EnvironmentDef{0, Param(Rgb(0, 0, 0), makeSharedPtr<HalfSky>())});
        s->camera = lookAt(Pos(0, -4, 0), Pos(0, 0, 0), 30.f);
        PathTracer t;
        t.setScene(std::move(s));
        const Bitmap img = render(t, 64);
        float spread = 0;
        for (int y = 6; y < 18; ++y)
            for (int x = 6; x < 18; ++x) spread += std::fabs(pixel(img, x, y).x - pixel(img, x, y).z);
        // The sum of the red to blue differences over the middle 12 x 12 pixels. Absolute values
        // keep a reddish and a bluish fringe from cancelling out.
        return spread;
    };
    // Exactly 0 can be asked for, because without dispersion a path carries equal weights in all
    // channels.
    EXPECT_EQ(edge(0.f), 0.f) << "without dispersion red and blue are the same everywhere";
    EXPECT_GT(edge(10.f), 1.f);
}

TEST(MaterialLobes, APreparedMaterialHoldsOnlyForItselfAsItWasPrepared) {
    // What a BSDF takes from a material's constants is worked out once, for that object: a copy changed
    // afterwards, its own copy changed and assigned back, or the material changed and prepared again,
    // must be set up from their own fields.
    ShadePoint sp;
    sp.rayDir = normalize(Dir(0.3f, 0.2f, -1));
    sp.dPdu[0] = Dir(1, 0, 0);
    sp.channelCount = 1;
    // Works on a copy of the shade point, so each set-up starts from the same one.
    const auto setUp = [&](const SurfaceMaterial& m) {
        ShadePoint at = sp;
        Bsdf b;
        b.setup(m, at);
        return b;
    };
    // Both directions have a positive z, so `eval` compares the side of the surface that reflects.
    const Dir wo = -sp.rayDir, wi = normalize(Dir(-0.4f, 0.1f, 1));
    const auto same = [&](const Bsdf& a, const Bsdf& b) {
        float pa = 0, pb = 0;
        const Rgb fa = a.eval(wo, wi, pa), fb = b.eval(wo, wi, pb);
        // Compared without tolerance: preparing may save work but must not change a single result.
        return fa == fb && pa == pb && a.albedo() == b.albedo() && a.lobeColors() == b.lobeColors() &&
               a.hasNonDelta() == b.hasNonDelta() && a.isBlack() == b.isBlack();
    };
    const auto fresh = [](const Function<void(SurfaceMaterial&)>& change) {
        SurfaceMaterial m;
        m.diffuse = Param(Rgb(0.7f, 0.4f, 0.2f));
        change(m);
        return m;
    };
    // The last case, minus zero, equals 0 in a comparison yet has different bits, so it must give
    // the right result however a change is noticed.
    struct Case {
        const char* name;
        Function<void(SurfaceMaterial&)> change;
    } cases[] = {
        {"unchanged", [](SurfaceMaterial&) {}},
        {"a reflection", [](SurfaceMaterial& m) { m.reflectColor = Param(0.5f); }},
        {"another colour", [](SurfaceMaterial& m) { m.diffuse = Param(Rgb(0.1f, 0.9f, 0.3f)); }},
        {"black", [](SurfaceMaterial& m) { m.diffuse = Param(0.f); }},
        {"translucent", [](SurfaceMaterial& m) { m.translucencyLevel = Param(0.5f); }},
        {"a negative zero", [](SurfaceMaterial& m) { m.refractColor = Param(-0.f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SurfaceMaterial expected = fresh(c.change);
        // The reference is set up from a material that was never prepared.
        const Bsdf want = setUp(expected);
        SurfaceMaterial twin = expected;
        Bsdf::prepare(twin);
        EXPECT_TRUE(same(setUp(twin), want)) << "prepared as it is";

        SurfaceMaterial prepared = fresh([](SurfaceMaterial&) {});
        Bsdf::prepare(prepared);
        SurfaceMaterial copy = prepared;
        c.change(copy);
        EXPECT_TRUE(same(setUp(copy), want)) << "a copy changed after the original was prepared";
        SurfaceMaterial assigned = fresh([](SurfaceMaterial&) {});
        Bsdf::prepare(assigned);
        // `assigned` stays the same object at the same address while its fields change, so the
        // address alone cannot tell that the prepared values no longer fit.
        SurfaceMaterial edited = assigned;
        c.change(edited);
        assigned = edited;
        EXPECT_TRUE(same(setUp(assigned), want)) << "a prepared material's copy, changed and assigned back";
        // Here the object itself is changed in place, and it is prepared again before the next
        // set-up.
        c.change(prepared);
        Bsdf::prepare(prepared);
        EXPECT_TRUE(same(setUp(prepared), want)) << "changed and prepared again";
    }
}

TEST(MaterialLobes, TranslucencyLevelLetsLightThroughAThinSheet) {
    // A sheet between the camera and a sun behind it.
    auto through = [](float level) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 8;
        auto m = makeSharedPtr<SurfaceMaterial>();
        m->diffuse = Param(0.8f);
        m->translucencyColor = Param(0.8f);
        m->translucencyLevel = Param(level);
        // The sheet stands upright in the plane y = 0, with the camera at y = -3 and the sun on
        // the +y side. The camera sees the unlit face, so any brightness has come through the
        // sheet.
        addQuad(*s, m, Pos(-2, 0, -2), Dir(4, 0, 0), Dir(0, 0, 4));
        s->sun.enabled = true;
        s->sun.direction = Dir(0, 1, 0);
        s->camera = lookAt(Pos(0, -3, 0), Pos(0, 0, 0), 30.f);
        PathTracer t;
        t.setScene(std::move(s));
        return mean(render(t, 16), 2, 2, 6, 6).y;
    };
    const float none = through(0.f), half = through(0.5f), full = through(1.f);
    EXPECT_NEAR(none, 0.f, 1e-4f);
    EXPECT_NEAR(full, 0.8f, 0.03f) << "cosine 1, colour 0.8, sun of radiance 1 times pi over pi";
    // The level works linearly: half of it lets half of the light through.
    EXPECT_NEAR(half, 0.5f * full, 0.03f);
}

TEST(MaterialLobes, SubsurfaceLightBleedsIntoTheShadowByLevelRadiusAndScatterColour) {
    // A white floor under a sun straight above; a sheet nobody sees shades its half x < 0.
    struct Settings {
        float level = 1.f, radius = 0.3f;
        Rgb scatter{1, 1, 1}, color{0.8f, 0.8f, 0.8f};
    };
    auto floor = [](const Settings& st) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 32;
        s->settings.maxDepth = 3;
        auto m = makeSharedPtr<SurfaceMaterial>();
        m->diffuse = Param(0.8f);
        m->subsurfaceLevel = Param(st.level);
        m->subsurfaceColor = Param(st.color);
        m->scatterColor = Param(st.scatter);
        m->scatterRadius = Param(st.radius);
        addQuad(*s, m, Pos(-2, -2, 0), Dir(4, 0, 0), Dir(0, 4, 0));
        // Spans x from -3 to 0 at height 1, between the camera and the floor, so the shadow's edge
        // falls on x = 0, the middle of the picture.
        InstanceDef& sheet = addQuad(*s, diffuse(Rgb(0, 0, 0)), Pos(-3, -3, 1), Dir(0, 6, 0), Dir(3, 0, 0));
        // Hidden from camera rays only; the other ray types still meet the sheet, and so it keeps
        // blocking the sun.
        sheet.materials[0].enabled[int(RayType::Direct)] = false;
        s->sun.enabled = true;
        s->sun.direction = Dir(0, 0, 1);
        s->camera = lookAt(Pos(0, 0, 4), Pos(0, 0, 0), 40.f);
        // The camera looks straight down z, so up has to be another axis. With y as up, +x lies to
        // the right, which puts the lit half in the columns from 16 on.
        s->camera.placements[0].up = Dir(0, 1, 0);
        PathTracer t;
        t.setScene(std::move(s));
        return render(t, 64);
    };
    // Columns of the image: 16 and up lie in the light, 15 just inside the shadow, 2 far inside it.
    auto strip = [](const Bitmap& b, int x) { return mean(b, x, 8, x + 1, 24); };
    // Level 0 switches the subsurface part off and serves as the reference for plain diffuse.
    const Bitmap none = floor(Settings{0.f});
    const Bitmap wide = floor(Settings{});
    Settings narrowSettings;
    narrowSettings.radius = 0.05f;
    const Bitmap narrow = floor(narrowSettings);
    Settings redSettings;
    redSettings.scatter = Rgb(1.f, 0.35f, 0.2f);
    const Bitmap red = floor(redSettings);
    Settings tinted;
    tinted.color = Rgb(0.8f, 0.4f, 0.2f);
    const Bitmap orange = floor(tinted);

    EXPECT_LT(strip(none, 14).y, 1e-3f) << "plain diffuse: the shadow is black";
    EXPECT_GT(strip(wide, 14).y, 0.03f) << "light that went in at the lit side comes out in the shadow";
    EXPECT_LT(strip(wide, 2).y, 0.2f * strip(wide, 14).y) << "but not far from the edge";
    EXPECT_GT(strip(wide, 12).y, 2.f * strip(narrow, 12).y) << "a larger radius carries it further";
    // Scattering moves light about without adding any, and the subsurface colour equals the
    // diffuse 0.8; far from the edge the gains and losses even out.
    EXPECT_NEAR(strip(none, 26).y, strip(wide, 26).y, 0.06f) << "in the open the floor keeps its brightness";
    const Rgb reddish = strip(red, 13);
    EXPECT_GT(reddish.x, 2.f * reddish.z) << "red travels furthest";
    // A radius of zero, below zero or not a number must neither spoil a pixel nor darken the
    // floor.
    for (const float radius : {0.f, -1.f, std::nanf("")}) {
        Settings degenerate;
        degenerate.radius = radius;
        const Bitmap b = floor(degenerate);
        for (float v : b.pixels) ASSERT_TRUE(std::isfinite(v)) << "radius " << radius;
        EXPECT_NEAR(strip(b, 26).y, strip(none, 26).y, 0.06f)
            << "radius " << radius << ": the light comes out where it went in";
    }
    const Rgb lit = strip(orange, 26);
    // The colour 0.8, 0.4, 0.2 halves from channel to channel; 1.5 instead of 2 leaves room for
    // noise.
    EXPECT_GT(lit.x, 1.5f * lit.y) << "the light comes out in the subsurface colour";
    EXPECT_GT(lit.y, 1.5f * lit.z);
}

TEST(MaterialLobes, NativeRecordReachesTheRenderer) {
    NativeMtlData r;
    r.reflect.bsdfType = BsdfLobeType::Ward;
    r.reflect.anisoMode = NativeMtlData::Reflect::AnisoMode::UVW;
    r.reflect.anisoMappingChannel = 2;
    r.refract.dispersion = 35.f;
    r.subsurface.level = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
    r.subsurface.color = ColorOrMap(Rgb(0.1f, 0.2f, 0.3f));
    r.subsurface.radius = ColorOrMap(Rgb(2, 2, 2));
    r.bsdfFlags = 1;
    r.medium = MediumData().createMedium();
    SceneCompiler compiler;
    const auto m = compiler.material(r.createMaterial());
    EXPECT_EQ(m->bsdfType, BsdfLobeType::Ward);
    EXPECT_EQ(m->anisoMode, AnisoMode::UVW);
    EXPECT_EQ(m->anisoMappingChannel, 2);
    EXPECT_EQ(m->abbe, 35.f);
    EXPECT_EQ(m->subsurfaceLevel.constant, Rgb(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(m->subsurfaceColor.constant, Rgb(0.1f, 0.2f, 0.3f));
    // The record above does not set this colour, so the value is the record's default and has to
    // be updated here if that default changes.
    EXPECT_EQ(m->scatterColor.constant, Rgb(1.f, 0.35f, 0.2f));
    EXPECT_EQ(m->scatterRadius.constant, Rgb(2, 2, 2));
    EXPECT_EQ(m->bsdfFlags, 1);
    // An untouched record shows which settings the renderer gets by default.
    NativeMtlData plain;
    plain.medium = MediumData().createMedium();
    const auto d = compiler.material(plain.createMaterial());
    EXPECT_EQ(d->bsdfType, BsdfLobeType::Ggx);
    EXPECT_EQ(d->abbe, 0.f) << "no dispersion";
    EXPECT_EQ(d->bsdfFlags, BsdfFlag::CONSERVE_ENERGY);
}

// The skin's reflection layers follow a dielectric's Fresnel curve: an index below 1 counts as its
// reciprocal, one at or below 0 (or not a number) as 1, which reflects nothing; the lower layer gets what
// the upper one leaves.
TEST(MaterialLobes, SkinReflectionLayersAreDielectric) {
    // Renders a skin whose own colour is black, so the brightness returned comes from the two
    // reflection layers alone.
    const auto mirror = [](float topIor, float underIor, const Rgb& top, const Rgb& under) {
        auto m = makeSharedPtr<SurfaceMaterial>();
        m->kind = SurfaceMaterial::Kind::Skin;
        m->skinColor = Param(0.f);
        m->skinReflection[0] = {Param(top), Param(topIor), Param(1.f)};
        m->skinReflection[1] = {Param(under), Param(underIor), Param(1.f)};
        return mean(furnace(m, 16), 9, 9, 15, 15);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Rgb white(1, 1, 1), black(0, 0, 0);
    const float glass = mirror(1.5f, 1.f, white, black).y;
    EXPECT_GT(glass, 0.03f);
    EXPECT_LT(glass, 0.2f);
    // An index of 1 / 1.5 = 0.667 is turned into 1.5 and so must reflect the same amount.
    EXPECT_NEAR(mirror(1.f / 1.5f, 1.f, white, black).y, glass, 1e-4f);
    for (const float none : {1.f, 0.f, -2.f, nan}) EXPECT_EQ(mirror(none, none, white, white).y, 0.f) << none;
    // The lower layer alone reflects as the upper one would; under a white upper layer it gets less.
    const float under = mirror(1.f, 1.5f, white, white).y;
    // An upper layer of index 1 reflects nothing even though its colour is white, so the lower one
    // receives all the light.
    EXPECT_NEAR(under, glass, 0.01f);
    const float both = mirror(1.5f, 1.5f, white, white).y;
    // With a reflectance R the lower layer adds R * (1 - R): for R = 0.04 the total is 0.0784,
    // just below the 0.08 of two independent layers. The checks ask for at least half of that
    // addition and for less than 2R.
    EXPECT_GT(both, glass + 0.5f * (glass * (1.f - glass)));
    EXPECT_LT(both, 2.f * glass);
}

TEST(MaterialLobes, SkinAndShadowCatcherRecordsReachTheRenderer) {
    SceneCompiler compiler;
    SkinMtlData skin;
    skin.sssMode = BssrdfType::Diffusion;
    skin.sssRadiusScale = -3.f;
    skin.subsurface[2].weight = ColorOrMap(Rgb(0.25f, 0.25f, 0.25f));
    skin.reflection[1].ior = ColorOrMap(Rgb(0.9f, 0.9f, 0.9f));
    const auto k = compiler.material(skin.createMaterial());
    EXPECT_EQ(k->kind, SurfaceMaterial::Kind::Skin);
    EXPECT_EQ(k->skinProfile, SubsurfaceProfileShape::Diffusion);
    EXPECT_EQ(k->skinRadiusScale, -3.f) << "as read; the lobes decide what it means";
    // Not set above, like the scatter radius and the first reflection colour below: these lines
    // pin the skin record's defaults.
    EXPECT_EQ(k->skinColor.constant, Rgb(0.560784f, 0.27451f, 0.160784f));
    EXPECT_EQ(k->skinScatter[2].weight.constant, Rgb(0.25f, 0.25f, 0.25f));
    EXPECT_EQ(k->skinScatter[1].radius.constant, Rgb(1.5f, 1.5f, 1.5f));
    EXPECT_EQ(k->skinReflection[0].color.constant, Rgb(1, 1, 1));
    EXPECT_EQ(k->skinReflection[1].ior.constant, Rgb(0.9f, 0.9f, 0.9f));

    ShadowCatcherMtlData catcher;
    catcher.shadingMode = ShadowCatcherMtlData::ShadingMode::Composite;
    catcher.projectionMode = ShadowCatcherMtlData::ProjectMode::None;
    catcher.projectAllMaps = false;
    catcher.shadowAmount = 2.5f;
    catcher.reflect.color = ColorOrMap(Rgb(1, 1, 1));
    catcher.offscreenOverride = ColorOrMap(Rgb(1, 0, 0));
    // The flag travels beside the colour, and both are checked after compiling.
    catcher.offscreenOverrideGiven = true;
    const auto c = compiler.material(catcher.createMaterial());
    EXPECT_EQ(c->kind, SurfaceMaterial::Kind::ShadowCatcher);
    EXPECT_EQ(c->catcher.shading, ShadowCatcherDef::Shading::Composite);
    EXPECT_EQ(c->catcher.projection, ShadowCatcherDef::Projection::None);
    EXPECT_FALSE(c->catcher.projectAllMaps);
    EXPECT_EQ(c->catcher.shadowAmount, 2.5f);
    // The reflection colour lands in the field shared with ordinary materials, not in the
    // catcher's own part.
    EXPECT_EQ(c->reflectColor.constant, Rgb(1, 1, 1));
    EXPECT_EQ(c->catcher.offscreen.constant, Rgb(1, 0, 0));
    EXPECT_TRUE(c->catcher.offscreenGiven);
    EXPECT_FALSE(c->emits()) << "a catcher's emission is part of what it shows, not a light";
}
