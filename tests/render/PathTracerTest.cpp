/*
 * Renders small scenes through the whole path tracer and compares pixel means with values worked
 * out by hand, or two images with each other. Each test builds a SceneDef, hands it over to a
 * PathTracer and calls render with a number of passes and, where it matters, a seed, a thread
 * count and the index of a render element; without an index the result is the final picture. The
 * scenes are simple enough that the expected colour follows from one or two products, and
 * tolerances cover the remaining noise. Tests that demand bit-equal images rely on the random
 * numbers depending on the seed alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/RenderFixtures.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;
using Brivel::Halvet::AlphaInteraction;
using Brivel::Halvet::Bitmap;
using Brivel::Halvet::GlassMode;
using Brivel::Halvet::RayType;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {

/// A sphere filling the middle of the image under a uniform white environment.
AutoPtr<SceneDef> furnace(SharedPtr<const SurfaceMaterial> m) {
    // Under a uniform white environment a surface shows exactly the share of light it gives back,
    // so a pixel reads as the albedo. The sphere's disk has a radius of about 11 pixels around the
    // centre of the 32 pixel image, which leaves the corners to the background.
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 32;
    // A deep limit, so that paths bouncing about inside glass are not cut off, which would lose
    // energy and darken the result.
    s->settings.maxDepth = 64;
    addSphere(*s, std::move(m), Pos(0, 0, 0), 1.f);
    s->environments.push_back(EnvironmentDef{0, Param(1.f)});
    s->camera = lookAt(Pos(0, -4, 0), Pos(0, 0, 0), 40.f);
    return s;
}

// The tracer takes ownership of the scene, so whatever a test wants to change in it must be done
// before this call.
PathTracer& withScene(PathTracer& t, AutoPtr<SceneDef> s) {
    t.setScene(std::move(s));
    return t;
}

} // namespace

TEST(PathTracer, FurnaceMaterialsConvergeToTheirAlbedo) {
    auto glass = makeSharedPtr<SurfaceMaterial>();
    // A white refraction colour absorbs nothing, and both the reflected and the refracted part end
    // in the same white, so the glass vanishes at a value of 1.
    glass->refractColor = Param(1.f);
    glass->refractIor = Param(1.5f);
    auto layered = makeSharedPtr<SurfaceMaterial>();
    layered->kind = SurfaceMaterial::Kind::Layered;
    layered->base = diffuse(Rgb(0.f, 0.f, 0.f));
    // The layer covers half of a black base: 0.5 * 0.8 + 0.5 * 0 = 0.4.
    layered->layers.push_back({diffuse(Rgb(0.8f, 0.8f, 0.8f)), Param(0.5f)});
    auto mirror = makeSharedPtr<SurfaceMaterial>();
    mirror->reflectColor = Param(0.6f);
    struct Case {
        const char* name;
        SharedPtr<const SurfaceMaterial> material;
        float expected;
    } cases[] = {
        {"diffuse 0.8", diffuse(Rgb(0.8f, 0.8f, 0.8f)), 0.8f},
        {"smooth glass", glass, 1.f},
        {"layer of weight 0.5 over black", layered, 0.4f},
        {"mirror of colour 0.6 without fresnel", mirror, 0.6f},
    };
    for (const Case& c : cases) {
        PathTracer t;
        withScene(t, furnace(c.material));
        const Bitmap img = render(t, 256);
        const Rgb m = mean(img, 12, 12, 20, 20); // inside the sphere's disk
        // The tolerance is relative: 1% of 0.4 allows 0.004.
        EXPECT_NEAR(m.x, c.expected, c.expected * 0.01f) << c.name;
        EXPECT_NEAR(m.z, c.expected, c.expected * 0.01f) << c.name;
        EXPECT_NEAR(pixel(img, 0, 0).x, 1.f, 1e-4f) << c.name << ": the background is the environment";
    }
}

TEST(PathTracer, SameSeedSameImageWhateverTheThreadCount) {
    PathTracer t;
    withScene(t, cornellBox(32));
    const Bitmap a = render(t, 3, 7, 1);
    const Bitmap b = render(t, 3, 7, 6);
    const Bitmap c = render(t, 3, 8, 6);
    // Exact equality, so neither the random numbers nor the order in which samples are summed may
    // depend on how the work is split. The different seed below shows that the images are not
    // equal merely because the seed is ignored.
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_NE(a.pixels, c.pixels);
}

namespace {
/// The same colour everywhere, alpha 1.
class ConstantTexture final : public ITexture {
public:
    explicit ConstantTexture(const Rgb& c) : mC(c) {}
    Vec4 color(const ShadePoint&) const override { return Vec4(mC.x, mC.y, mC.z, 1.f); }
    // A scalar input reads only the red channel; the second component is the alpha.
    Vec2 mono(const ShadePoint&) const override { return Vec2{mC.x, 1.f}; }

private:
    Rgb mC;
};

// The constant beside the map differs from the map's colour on purpose. If the tracer took the
// constant where the map should win, the images compared below would differ.
Param mapped(const Rgb& c) { return Param(Rgb(0.3f, 0.6f, 0.9f), makeSharedPtr<ConstantTexture>(c)); }
} // namespace

TEST(PathTracer, InputsMappedToConstantsRenderAsTheConstants) {
    // Maps that give what the constants say take the general shading, shadow and environment paths; a
    // material or an environment that asks for less takes shortcuts, which must not change a single value.
    // With constants only, every surface is opaque and shadow rays ask only whether anything is in the way.
    const auto withMaps = [](AutoPtr<SceneDef> s) {
        for (InstanceDef& inst : s->instances) {
            // The slots hold shared, const materials, so a copy is changed and put back. Only the
            // first material's first slot is treated, which is the one these scenes use.
            auto m = makeSharedPtr<SurfaceMaterial>(*inst.materials[0].slots[0]);
            m->diffuse = mapped(m->diffuse.constant);
            // Only emitters get an emission map, so that the walls do not turn into light sources
            // to be sampled.
            if (m->emits()) m->emission = mapped(m->emission.constant);
            m->opacity = mapped(Rgb(1, 1, 1));
            m->reflectColor = mapped(Rgb(0, 0, 0));
            m->refractColor = mapped(Rgb(0, 0, 0));
            m->translucencyLevel = mapped(Rgb(0, 0, 0));
            m->subsurfaceLevel = mapped(Rgb(0, 0, 0));
            inst.materials[0].slots[0] = m;
        }
        for (EnvironmentDef& e : s->environments) e.value = mapped(e.value.constant);
        return s;
    };
    const auto box = [] {
        auto s = cornellBox(24);
        s->settings.maxDepth = 8;
        return s;
    };
    // Functions instead of finished scenes: each scene is needed twice, once plain and once with
    // maps, and setScene consumes the one it is given.
    const Function<AutoPtr<SceneDef>()> scenes[] = {
        box,
        [&] {
            // The light mirrored in x: in the same place, its triangles wound the other way.
            auto s = box();
            // The box's light is its last instance; this scene and the next rely on that order.
            s->instances.back().transforms = {AffineTm::scale(-1, 1, 1)};
            return s;
        },
        [&] {
            // Lit on both sides, so that the ceiling just above sees the light at grazing angles.
            auto s = box();
            s->instances.back().materials[0].slots[0] = emitter(Rgb(8, 8, 8), true);
            return s;
        },
        [&] {
            // Other lobes black without being zero: a reflection below zero, a translucency colour (left
            // constant by withMaps) under a zero level, negative zero.
            auto s = box();
            for (InstanceDef& inst : s->instances) {
                auto m = makeSharedPtr<SurfaceMaterial>(*inst.materials[0].slots[0]);
                // The light is left alone, as it has to keep lighting the box.
                if (m->emits()) continue;
                // withMaps replaces the reflection and refraction by a plain zero, so the images
                // can agree only if the negative and the negative-zero colours count as black too.
                m->reflectColor = Param(Rgb(-0.2f, -0.f, 0.f));
                m->refractColor = Param(-0.f);
                m->translucencyColor = Param(Rgb(0.5f, -0.f, 2.f));
                inst.materials[0].slots[0] = m;
            }
            return s;
        },
        [] {
            auto s = furnace(diffuse(Rgb(0.6f, 0.5f, 0.4f)));
            s->environments[0].value = Param(Rgb(0.8f, 0.9f, 1.f));
            return s;
        },
    };
    for (const auto& scene : scenes) {
        PathTracer constant, maps;
        withScene(constant, scene());
        withScene(maps, withMaps(scene()));
        // At six passes the images are still noisy, so they match bit for bit only if the
        // shortcuts also use up the same random numbers as the general paths.
        const Bitmap a = render(constant, 6, 3, 2), b = render(maps, 6, 3, 2);
        EXPECT_EQ(a.pixels, b.pixels);
        // Guards against two black images passing as equal.
        EXPECT_GT(mean(a, 0, 0, a.width, a.height).x, 0.05f);
    }
}

TEST(PathTracer, NoiseFallsWithPasses) {
    PathTracer t;
    withScene(t, cornellBox(32));
    // The reference has a seed of its own, outside the 1 to 6 used below, so that its remaining
    // noise is not correlated with the images measured against it.
    const Bitmap reference = render(t, 512, 100, 8);
    // A few bright samples make up much of one small image's error: square errors over several seeds.
    const auto error = [&](int passes) {
        double sum = 0;
        // Squares are averaged before the root is taken, so that one seed with a bad outlier
        // counts by its energy: errors of 0.3 and 0.1 combine to 0.22, not 0.2.
        for (std::uint64_t seed = 1; seed <= 6; ++seed) sum += std::pow(rmse(render(t, passes, seed, 8), reference), 2);
        return std::sqrt(sum / 6);
    };
    const double e1 = error(1), e4 = error(4), e16 = error(16);
    // Monte Carlo error falls with the square root of the passes, so four times as many should
    // halve it and sixteen times as many quarter it. The limits 0.7 and 0.4 leave room for chance.
    EXPECT_LT(e4, e1 * 0.7);
    EXPECT_LT(e16, e4 * 0.7);
    EXPECT_LT(e16, e1 * 0.4);
}

TEST(PathTracer, CornellBoxShowsItsWallsAndLight) {
    PathTracer t;
    withScene(t, cornellBox(48));
    const Bitmap img = render(t, 64, 3, 8);
    // The regions end before their last two coordinates: these are the four leftmost and the four
    // rightmost columns, at mid height.
    const Rgb left = mean(img, 0, 20, 4, 28), right = mean(img, 44, 20, 48, 28);
    EXPECT_GT(left.x, left.y * 2) << "red wall on the left";
    EXPECT_GT(right.y, right.x * 2) << "green wall on the right";
    // The light is the brightest region.
    float brightest = 0;
    // Row 0 is the top of the image. In an all-black image this stays -1 and would pass the row
    // check, but the comparison with the mean after it then fails, as 0 is not greater than 0.
    int by = -1;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            if (luminance(pixel(img, x, y)) > brightest) brightest = luminance(pixel(img, x, y)), by = y;
    EXPECT_LT(by, 16) << "brightest pixel in the upper part, where the light is";
    EXPECT_GT(brightest, 4 * luminance(mean(img, 0, 0, 48, 48)));
}

TEST(PathTracer, LightSamplingAndHittingAgree) {
    // The same emitter lit with and without next-event estimation converges to the same image.
    auto scene = [](bool sampled) {
        auto s = cornellBox(24);
        for (auto& inst : s->instances) {
            auto* m = const_cast<SurfaceMaterial*>(inst.materials[0].slots[0].get());
            if (m->emits()) {
                // The material is shared and const, so the flag is set on a copy that then
                // replaces it in this instance.
                auto copy = makeSharedPtr<SurfaceMaterial>(*m);
                copy->emissionSampled = sampled;
                inst.materials[0].slots[0] = copy;
            }
        }
        return s;
    };
    PathTracer a, b;
    withScene(a, scene(true));
    withScene(b, scene(false));
    // Without light sampling, light arrives only when a path happens to hit the lamp. That is far
    // noisier, hence eight times the passes for that image.
    const Bitmap ia = render(a, 256, 5, 8), ib = render(b, 2048, 5, 8);
    // Only the lower half is averaged, which keeps the lamp itself, bright and directly visible in
    // the upper part, out of the comparison.
    const Rgb ma = mean(ia, 0, 12, 24, 24), mb = mean(ib, 0, 12, 24, 24);
    EXPECT_NEAR(ma.x, mb.x, mb.x * 0.04f);
    EXPECT_NEAR(ma.y, mb.y, mb.y * 0.04f);
    // Both images compared with the reference here have 256 passes. The noisy one takes another
    // seed than the reference, so that the two are independent.
    EXPECT_LT(rmse(ia, ib), rmse(render(b, 256, 6, 8), ib)) << "light sampling lowers the noise";
}

TEST(PathTracer, MirroredOneSidedLampLightsAndShadowsLikeItsPlainTwin) {
    // A floor under a one-sided square lamp, a small blocker between them. The mirrored lamp is the same
    // square in an instance that scales x by -1, wound the other way in its own space so that it emits
    // to the same side; both pictures, and what the shadow output takes as the light before blocking,
    // must agree.
    auto scene = [](bool mirrored, bool facingFloor, bool moving) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 24;
        // Direct light only, so that the blocker's shadow is not filled by bounces and both lamps
        // are compared by their own light.
        s->settings.maxDepth = 1;
        addQuad(*s, diffuse(Rgb(0.8f, 0.8f, 0.8f)), Pos(-4, -4, 0), Dir(8, 0, 0), Dir(0, 8, 0));
        addQuad(*s, diffuse(Rgb(0.8f, 0.8f, 0.8f)), Pos(-0.25f, -0.25f, 0.75f), Dir(0, 0.5f, 0), Dir(0.5f, 0, 0));
        const Pos p(-0.5f, -0.5f, 1.5f);
        Dir a(1, 0, 0), b(0, 1, 0); // a x b: up, away from the floor
        // Swapping the edges turns the normal a x b from +z to -z, towards the floor, while the
        // square stays where it is.
        if (facingFloor) std::swap(a, b);
        const auto m = [](const Dir& d) { return Dir(-d.x, d.y, d.z); };
        // The corner is mirrored here and again by the instance: x = -0.5 becomes 0.5 in the
        // lamp's own space and -0.5 in the world. For the floor-facing lamp the own-space edges
        // are (-1, 0, 0) and (0, 1, 0), whose normal is -z. The instance turns them into (1, 0, 0)
        // and (0, 1, 0), whose cross product points up, so the emitting side must not be taken
        // from the world-space winding alone.
        InstanceDef& lamp = mirrored ? addQuad(*s, emitter(Rgb(5, 5, 5)), Pos(-p.x, p.y, p.z), m(b), m(a))
                                     : addQuad(*s, emitter(Rgb(5, 5, 5)), p, a, b);
        const AffineTm own = mirrored ? AffineTm::scale(-1, 1, 1) : AffineTm();
        // The two transforms are the samples at the start and the end of the shutter. The mirror
        // is applied first and the shift after it, so both lamps travel from left to right.
        if (moving)
            lamp.transforms = {AffineTm::translation(Dir(-0.3f, 0, 0)) * own,
                               AffineTm::translation(Dir(0.3f, 0, 0)) * own};
        else if (mirrored)
            lamp.transforms = {own};
        s->camera = lookAt(Pos(0, -3, 1.2f), Pos(0, 0, 0), 60.f);
        ElementDef shadows;
        shadows.kind = ElementKind::Shadows;
        // The only element, so it is read below with index 0.
        s->elements.push_back(shadows);
        return s;
    };
    struct Case {
        const char* name;
        bool facingFloor, moving;
    } cases[] = {
        {"facing the floor", true, false},
        {"facing away", false, false},
        {"facing the floor, moving", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathTracer plain, mirrored;
        withScene(plain, scene(false, c.facingFloor, c.moving));
        withScene(mirrored, scene(true, c.facingFloor, c.moving));
        // The floor under the blocker, at the middle of the image, and the whole picture. The two lamps
        // take their points in another order: the pictures agree within the noise.
        const int passes = 256;
        const Rgb lit = mean(render(plain, passes), 0, 0, 24, 24),
                  litMirrored = mean(render(mirrored, passes), 0, 0, 24, 24);
        // The shadow output comes from renders of its own, selected by the element index; the
        // renders above give the final picture.
        const Bitmap shade = render(plain, passes, 1, 4, 0), shadeMirrored = render(mirrored, passes, 1, 4, 0);
        const Rgb under = mean(shade, 10, 10, 14, 14), underMirrored = mean(shadeMirrored, 10, 10, 14, 14);
        const Rgb all = mean(shade, 0, 0, 24, 24), allMirrored = mean(shadeMirrored, 0, 0, 24, 24);
        // The small absolute part is for the lamp that faces away: both means are zero there, and
        // a purely relative tolerance would be zero as well.
        EXPECT_NEAR(litMirrored.x, lit.x, 0.06f * lit.x + 1e-4f);
        EXPECT_NEAR(underMirrored.x, under.x, 0.06f * under.x + 1e-4f);
        EXPECT_NEAR(allMirrored.x, all.x, 0.06f * all.x + 1e-4f);
        if (c.facingFloor) {
            EXPECT_GT(lit.x, 0.05f);
            EXPECT_GT(under.x, 0.05f) << "the blocker's shadow";
        } else {
            // Exactly zero, not nearly: a one-sided lamp must contribute nothing behind itself,
            // not even noise.
            EXPECT_EQ(lit.x, 0.f) << "no light reaches the floor";
            EXPECT_EQ(all.x, 0.f) << "so nothing is taken away";
        }
    }
}

TEST(PathTracer, SunLightsByItsColourMode) {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 8;
    addQuad(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(-10, -10, 0), Dir(20, 0, 0), Dir(0, 20, 0));
    s->sun.enabled = true;
    // The direction points from the scene towards the sun, so +z is a sun straight above a floor
    // that faces up.
    s->sun.direction = Dir(0, 0, 1);
    s->sun.radiance = Rgb(1, 0.5f, 0.25f);
    // The small offset in y keeps the view from running exactly along the z axis. Other cameras
    // that look straight down or up do the same.
    s->camera = lookAt(Pos(0, 0, 5), Pos(0, 0.001f, 0), 30.f);
    PathTracer t;
    withScene(t, std::move(s));
    const Rgb m = mean(render(t, 16), 0, 0, 8, 8);
    // A diffuse surface facing the sun shows its colour times the sun's radiance with no further
    // factor: 0.5 * (1, 0.5, 0.25) = (0.5, 0.25, 0.125).
    EXPECT_NEAR(m.x, 0.5f, 0.01f);
    EXPECT_NEAR(m.y, 0.25f, 0.01f);
    EXPECT_NEAR(m.z, 0.125f, 0.01f);
}

TEST(PathTracer, GlassModesDecideWhetherShadowsPassGlass) {
    // A sun above a smooth glass pane above a floor: hybrid and thin glass let the light through to the floor,
    // caustic glass leaves it to the (unsampled) refracted paths, so the floor under the pane stays dark.
    auto scene = [](GlassMode mode) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 8;
        addQuad(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(-10, -10, 0), Dir(20, 0, 0), Dir(0, 20, 0));
        auto glass = makeSharedPtr<SurfaceMaterial>();
        glass->refractColor = Param(1.f);
        glass->refractIor = Param(1.5f);
        glass->glassMode = mode;
        addQuad(*s, glass, Pos(-5, -5, 1), Dir(10, 0, 0), Dir(0, 10, 0));
        s->sun.enabled = true;
        s->sun.direction = Dir(0, 0, 1);
        // The camera is at a height of 0.5, below the pane at 1, so it sees the floor directly and
        // the pane acts on the sunlight alone.
        s->camera = lookAt(Pos(0, -0.5f, 0.5f), Pos(0, 0, 0), 20.f);
        return s;
    };
    struct Case {
        GlassMode mode;
        bool lit;
    } cases[] = {{GlassMode::Hybrid, true}, {GlassMode::Thin, true}, {GlassMode::Caustics, false}};
    for (const Case& c : cases) {
        PathTracer t;
        withScene(t, scene(c.mode));
        const float v = luminance(mean(render(t, 32), 2, 2, 6, 6));
        if (c.lit)
            EXPECT_GT(v, 0.35f) << int(c.mode);
        else
            EXPECT_LT(v, 0.05f) << int(c.mode);
    }
}

TEST(PathTracer, ShadowsThroughGlassLoseItsReflection) {
    // A sun straight above a glass pane above a floor: the floor under the pane gets the light that the pane
    // neither reflects nor absorbs, (1 - ((n - 1) / (n + 1))^2) times its refraction colour.
    auto floorLight = [](SharedPtr<const SurfaceMaterial> pane) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 8;
        s->settings.maxDepth = 1; // direct light only
        addQuad(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(-10, -10, 0), Dir(20, 0, 0), Dir(0, 20, 0));
        if (pane) addQuad(*s, pane, Pos(-5, -5, 1), Dir(10, 0, 0), Dir(0, 10, 0));
        s->sun.enabled = true;
        s->sun.direction = Dir(0, 0, 1);
        s->camera = lookAt(Pos(0, -0.5f, 0.5f), Pos(0, 0, 0), 20.f);
        PathTracer t;
        withScene(t, std::move(s));
        return luminance(mean(render(t, 16), 2, 2, 6, 6));
    };
    struct Case {
        GlassMode mode;
        float ior;
        float color;
    } cases[] = {
        {GlassMode::Thin, 1.5f, 1.f},
        {GlassMode::Thin, 3.f, 1.f},
        {GlassMode::Thin, 3.f, 0.5f},
        {GlassMode::Hybrid, 3.f, 1.f},
    };
    const float open = floorLight(nullptr);
    // The open floor is the divisor below, so a dark one ends the test here.
    ASSERT_GT(open, 0.1f);
    for (const Case& c : cases) {
        auto glass = makeSharedPtr<SurfaceMaterial>();
        glass->refractColor = Param(c.color);
        glass->refractIor = Param(c.ior);
        glass->glassMode = c.mode;
        // An index of 1.5 gives r = 0.2 and lets 0.96 through; an index of 3 gives r = 0.5 and
        // 0.75, or 0.375 with a refraction colour of 0.5. Dividing by the open floor cancels the
        // floor's colour and the sun's strength.
        const float r = (c.ior - 1.f) / (c.ior + 1.f);
        EXPECT_NEAR(floorLight(glass) / open, (1.f - r * r) * c.color, 0.01f)
            << "mode " << int(c.mode) << ", index " << c.ior;
    }
}

TEST(PathTracer, RayKindSlotsAndOpacity) {
    // A white pane above a lit floor, under a sun: each case changes what the camera and shadows see.
    auto scene = [](const MaterialSlots& pane) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 16;
        addQuad(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(-10, -10, 0), Dir(20, 0, 0), Dir(0, 20, 0));
        // At a width of 3 the pane fills the camera's view, and its shadow covers all of the floor
        // that would be visible without it.
        auto& inst = addQuad(*s, diffuse(Rgb(1, 1, 1)), Pos(-1.5f, -1.5f, 2), Dir(3, 0, 0), Dir(0, 3, 0));
        inst.materials[0] = pane;
        s->sun.enabled = true;
        s->sun.direction = Dir(0, 0, 1);
        s->camera = lookAt(Pos(0, 0, 6), Pos(0, 0.001f, 0), 20.f);
        return s;
    };
    MaterialSlots plain = slots(diffuse(Rgb(1, 1, 1)));
    MaterialSlots hiddenFromCamera = plain;
    // Slots are switched per kind of ray. With only the camera's kind off, the pane is invisible
    // but still blocks the sun.
    hiddenFromCamera.enabled[int(RayType::Direct)] = false;
    MaterialSlots noShadow = hiddenFromCamera;
    // Switching off the normal kind as well takes the pane out of the way of shadow rays, so the
    // floor gets full sun.
    noShadow.enabled[int(RayType::Normal)] = false;
    MaterialSlots red = plain;
    red.slots[int(RayType::Direct)] = diffuse(Rgb(1, 0, 0));
    auto halfOpaque = makeSharedPtr<SurfaceMaterial>(*diffuse(Rgb(1, 1, 1)));
    // Opacity 0.5 counts twice for the floor, once for the view and once for the sunlight: 0.5 * 1
    // + 0.5 * (0.5 * 0.5) = 0.625.
    halfOpaque->opacity = Param(0.5f);
    struct Case {
        const char* name;
        MaterialSlots slots;
        Rgb centre; // the pane's middle as seen from above
    } cases[] = {
        {"plain", plain, Rgb(1, 1, 1)},
        {"hidden from the camera: the floor in its shadow, lit by bounces only", hiddenFromCamera,
         Rgb(0.05f, 0.05f, 0.05f)},
        {"hidden from the camera and casting no shadow: the lit floor", noShadow, Rgb(0.5f, 0.5f, 0.5f)},
        {"a camera-ray slot", red, Rgb(1, 0, 0)},
        {"half opaque: half pane, half floor in half shadow", slots(halfOpaque), Rgb(0.625f, 0.625f, 0.625f)},
    };
    for (const Case& c : cases) {
        PathTracer t;
        withScene(t, scene(c.slots));
        const Bitmap img = render(t, 128);
        const Rgb m = mean(img, 7, 7, 9, 9);
        EXPECT_NEAR(m.x, c.centre.x, 0.05f) << c.name;
        EXPECT_NEAR(m.y, c.centre.y, 0.05f) << c.name;
    }
}

namespace {
/// A constant red colour and a bump that tilts the normal 60 degrees towards +x.
class RedTiltTexture final : public ITexture {
public:
    Vec4 color(const ShadePoint&) const override { return Vec4(1, 0, 0, 1); }
    // The mean of the colour (1, 0, 0), unlike the other textures here, which give their red
    // channel.
    Vec2 mono(const ShadePoint&) const override { return Vec2{1.f / 3.f, 1.f}; }
    // The offset along x is the tangent of the tilt: tan 60 degrees is the square root of 3.
    Dir bump(const ShadePoint&) const override { return Dir(std::sqrt(3.f), 0, 0); }
};
} // namespace

TEST(PathTracer, BumpTranslucencyTwoSidedEmissionAndBackgroundOverride) {
    // A plane facing up (+z) seen from above or below, under a sun straight above or a white environment.
    const auto tilt = makeSharedPtr<RedTiltTexture>();
    auto bumped = makeSharedPtr<SurfaceMaterial>(*diffuse(Rgb(0.5f, 0.5f, 0.5f)));
    // The tilted normal makes an angle of 60 degrees with the sun above, whose cosine is 0.5, so
    // the plane shows 0.5 * 0.5 = 0.25.
    bumped->bump = tilt;
    auto translucent = makeSharedPtr<SurfaceMaterial>();
    translucent->translucencyColor = Param(0.5f);
    translucent->translucencyLevel = Param(1.f);
    auto overridden = makeSharedPtr<SurfaceMaterial>();
    overridden->refractColor = Param(1.f);
    overridden->refractIor = Param(1.5f);
    overridden->glassMode = GlassMode::Thin;
    // The white environment is present in that case too, and the pane has to show the map's red in
    // its place. At index 1.5 about 4% is reflected head-on; that much white alone would exceed
    // the tolerance of 0.03.
    overridden->bgOverride = tilt;
    struct Case {
        const char* name;
        SharedPtr<const SurfaceMaterial> material;
        bool fromBelow, sun;
        Rgb expected;
    } cases[] = {
        {"lit by the sun", diffuse(Rgb(0.5f, 0.5f, 0.5f)), false, true, Rgb(0.5f, 0.5f, 0.5f)},
        {"bump tilts the normal away from the sun", bumped, false, true, Rgb(0.25f, 0.25f, 0.25f)},
        {"translucency lets the sun through", translucent, true, true, Rgb(0.5f, 0.5f, 0.5f)},
        {"an opaque plane does not", diffuse(Rgb(0.5f, 0.5f, 0.5f)), true, true, Rgb(0, 0, 0)},
        {"a one-sided emitter is dark behind", emitter(Rgb(1, 1, 1)), true, false, Rgb(0, 0, 0)},
        {"a two-sided emitter shines both ways", emitter(Rgb(1, 1, 1), true), true, false, Rgb(1, 1, 1)},
        {"the background override is seen through glass", overridden, false, false, Rgb(1, 0, 0)},
    };
    for (const Case& c : cases) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 8;
        addQuad(*s, c.material, Pos(-10, -10, 0), Dir(20, 0, 0), Dir(0, 20, 0));
        if (c.sun) {
            s->sun.enabled = true;
            s->sun.direction = Dir(0, 0, 1);
        } else {
            s->environments.push_back(EnvironmentDef{0, Param(1.f)});
        }
        // From below, the camera sees the back of the plane: the side away from the sun, and the
        // dark side of a one-sided emitter.
        s->camera = lookAt(Pos(0, 0, c.fromBelow ? -3.f : 3.f), Pos(0, 0.0001f, 0), 20.f);
        PathTracer t;
        withScene(t, std::move(s));
        const Rgb m = mean(render(t, 64), 2, 2, 6, 6);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[k], c.expected[k], 0.03f) << c.name << ", channel " << k;
    }
}

TEST(PathTracer, AlphaIsTheCoverageUnderTheAlphaMode) {
    // Coverage of n stacked layers is 1 - (1 - opacity)^n: two at 0.5 give 0.75, three at 0.2 give
    // 1 - 0.8^3 = 0.488. The black mode reports 0 although the surface is fully opaque.
    struct Case {
        const char* name;
        AlphaInteraction mode;
        float opacity, alpha;
        int layers = 1; // stacked one above the other: each lets its own share through
    } cases[] = {{"opaque", AlphaInteraction::Default, 1.f, 1.f},
                 {"half transparent", AlphaInteraction::Default, 0.5f, 0.5f},
                 {"two half transparent layers", AlphaInteraction::Default, 0.5f, 0.75f, 2},
                 {"three layers of opacity 0.2", AlphaInteraction::Default, 0.2f, 0.488f, 3},
                 {"transparent", AlphaInteraction::Default, 0.f, 0.f},
                 {"white mode", AlphaInteraction::White, 1.f, 1.f},
                 {"black mode", AlphaInteraction::Black, 1.f, 0.f}};
    for (const Case& c : cases) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 8;
        auto m = makeSharedPtr<SurfaceMaterial>(*diffuse(Rgb(0.5f, 0.5f, 0.5f)));
        m->opacity = Param(c.opacity);
        m->alphaInteraction = c.mode;
        for (int l = 0; l < c.layers; ++l)
            addQuad(*s, m, Pos(-10, -10, -0.5f * float(l)), Dir(20, 0, 0), Dir(0, 20, 0));
        // The environment lights the plane but must add no coverage, or the transparent case would
        // not come out at 0.
        s->environments.push_back(EnvironmentDef{0, Param(1.f)});
        s->camera = lookAt(Pos(0, 0, 3), Pos(0, 0.0001f, 0), 30.f);
        PathTracer t;
        withScene(t, std::move(s));
        const Bitmap img = render(t, 64);
        float alpha = 0;
        // Mean of the fourth channel over all 8 x 8 pixels.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) alpha += img.at(x, y)[3] / 64.f;
        EXPECT_NEAR(alpha, c.alpha, 0.03f) << c.name;
    }
}

namespace {
/// Dark where the first map coordinate is below one half, bright above.
class HalfTexture final : public ITexture {
public:
    Vec4 color(const ShadePoint& sp) const override {
        // Uses the surface's first set of map coordinates, so a quad shows two flat halves with a
        // sharp edge in the middle.
        const float v = mapCoords(sp, 0).x < 0.5f ? 0.1f : 0.9f;
        return Vec4(v, v, v, 1.f);
    }
    Vec2 mono(const ShadePoint& sp) const override { return Vec2{color(sp).x, 1.f}; }
};
} // namespace

TEST(PathTracer, MappedDiffuseColourChangesTheImageWhereTheMapSays) {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 16;
    auto m = makeSharedPtr<SurfaceMaterial>();
    m->diffuse = Param(Rgb(0.5f, 0.5f, 0.5f), makeSharedPtr<HalfTexture>());
    addQuad(*s, m, Pos(-1, -1, 0), Dir(2, 0, 0), Dir(0, 2, 0));
    s->environments.push_back(EnvironmentDef{0, Param(1.f)});
    s->camera = lookAt(Pos(0, 0, 3), Pos(0, 0.0001f, 0), 30.f);
    PathTracer t;
    withScene(t, std::move(s));
    const Bitmap img = render(t, 64);
    // Under the white environment each half shows its own map value. The columns 3 to 5 and 10 to
    // 12 keep clear of the edge at column 8, where pixels mix both halves.
    EXPECT_NEAR(mean(img, 3, 6, 6, 10).x, 0.1f, 0.01f);
    EXPECT_NEAR(mean(img, 10, 6, 13, 10).x, 0.9f, 0.03f);
}

TEST(PathTracer, MovingGeometryBlursOverTheShutter) {
    // One unit wide, crossing four units from left to right: a sphere by its transform samples, a quad by
    // its vertices' time samples.
    for (const bool deforming : {false, true}) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = 32;
        s->settings.height = 8;
        if (deforming) {
            addQuad(*s, diffuse(Rgb(1, 1, 1)), Pos(-2.5f, 0, -0.5f), Dir(1, 0, 0), Dir(0, 0, 1));
            // The mesh just added belongs to the last group. A second list of positions, in the
            // same order and number as the first, is its shape at the end of the shutter.
            MeshDef& mesh = s->groups.back().mesh;
            Stack<Pos> moved = mesh.positions[0];
            for (Pos& p : moved) p.x += 4.f;
            mesh.positions.push_back(moved);
        } else {
            auto& inst = addSphere(*s, diffuse(Rgb(1, 1, 1)), Pos(-2, 0, 0), 0.5f);
            // Transforms for the start and the end of the shutter replace the single one; the mesh
            // itself does not change.
            inst.transforms = {placed(Pos(-2, 0, 0), 0.5f), placed(Pos(2, 0, 0), 0.5f)};
        }
        s->camera = lookAt(Pos(0, -10, 0), Pos(0, 0, 0), 30.f, 4.f);
        ElementDef velocity;
        velocity.kind = ElementKind::Velocity;
        s->elements.push_back(velocity);
        PathTracer t;
        withScene(t, std::move(s));
        const Bitmap img = render(t, 128);
        // The object is one unit wide and travels four, so it covers a point in the middle for
        // about a quarter of the shutter and the alpha should be near 0.25.
        const float mid = img.at(16, 4)[3];
        EXPECT_GT(mid, 0.1f) << "it passes the middle; deforming " << deforming;
        EXPECT_LT(mid, 0.5f) << "for part of the shutter only; deforming " << deforming;
        // The pixel looks at x = -1.93. The object covers it from the start until its left edge,
        // at -2.5, has passed it, which takes about 14% of the shutter, just above the limit.
        EXPECT_GT(img.at(4, 4)[3], 0.1f) << "and the left, where it starts; deforming " << deforming;
        const Bitmap moving = render(t, 16, 1, 4, 0);
        const float* v = moving.at(16, 4);
        // The velocity is summed over the samples that hit and so is weighted by coverage: at a
        // coverage of a quarter the pixel holds about 1, and 1 / 0.25 = 4. A pixel without
        // coverage could not be divided.
        ASSERT_GT(v[3], 0.f);
        EXPECT_NEAR(v[0] / v[3], 4.f, 0.01f) << "world velocity over the shutter; deforming " << deforming;
    }
}

TEST(PathTracer, SunDiscIsSeenOnlyByTheRaysItIsVisibleTo) {
    auto mirror = makeSharedPtr<SurfaceMaterial>();
    mirror->reflectColor = Param(1.f);
    auto glass = makeSharedPtr<SurfaceMaterial>();
    glass->refractColor = Param(1.f);
    glass->refractIor = Param(1.5f);
    glass->glassMode = GlassMode::Thin;
    enum class Through { Nothing, Mirror, Glass, Floor };
    // In each bright case only the flag under test is on, and in each dark one only that flag is
    // off. A tracer that looks at the wrong flag therefore fails in both directions. The floor has
    // all three off and must still be lit.
    struct Case {
        const char* name;
        Through through;
        bool direct, reflect, refract;
        bool bright;
    } cases[] = {
        {"seen by the camera", Through::Nothing, true, false, false, true},
        {"hidden from the camera", Through::Nothing, false, true, true, false},
        {"seen in a mirror", Through::Mirror, false, true, false, true},
        {"hidden from reflections", Through::Mirror, true, false, true, false},
        {"seen through glass", Through::Glass, false, false, true, true},
        {"hidden from refractions", Through::Glass, true, true, false, false},
        {"lights a floor whatever it is seen by", Through::Floor, false, false, false, true},
    };
    for (const Case& c : cases) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 8;
        s->sun.enabled = true;
        s->sun.direction = Dir(0, 0, 1);
        // The disc's half angle of 0.3 radians is about 17 degrees against a view of 10 degrees in
        // total, so the disc fills the whole image when it is visible.
        s->sun.cosHalfAngle = std::cos(0.3f); // wider than the view
        s->sun.visibleDirect = c.direct;
        s->sun.visibleReflect = c.reflect;
        s->sun.visibleRefract = c.refract;
        if (c.through == Through::Mirror || c.through == Through::Floor) {
            addQuad(*s, c.through == Through::Mirror ? mirror : diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(-10, -10, 0),
                    Dir(20, 0, 0), Dir(0, 20, 0));
            // Looking down, away from the sun: the disc can be seen only by way of the mirror, and
            // the floor shows only the light it receives.
            s->camera = lookAt(Pos(0, 0, 2), Pos(0, 0.0001f, 0), 10.f);
        } else {
            if (c.through == Through::Glass) addQuad(*s, glass, Pos(-10, -10, 1), Dir(20, 0, 0), Dir(0, 20, 0));
            // Looking straight up into the sun, with the glass pane, if there is one, in between.
            s->camera = lookAt(Pos(0, 0, 0), Pos(0, 0.0001f, 1), 10.f);
        }
        PathTracer t;
        withScene(t, std::move(s));
        const float v = luminance(mean(render(t, 8), 2, 2, 6, 6));
        if (c.bright)
            EXPECT_GT(v, 0.4f) << c.name;
        else
            EXPECT_LT(v, 0.05f) << c.name;
    }
}

TEST(PathTracer, EnvironmentIndicesServeTheirRays) {
    // 0 serves every ray without an index of its own; 1 camera rays, 2 reflections, 3 refractions, 4 lighting.
    auto mirror = makeSharedPtr<SurfaceMaterial>();
    mirror->reflectColor = Param(1.f);
    auto glass = makeSharedPtr<SurfaceMaterial>();
    glass->refractColor = Param(1.f);
    glass->refractIor = Param(1.5f);
    glass->glassMode = GlassMode::Thin;
    const auto floor = diffuse(Rgb(0.8f, 0.8f, 0.8f));
    struct Case {
        const char* name;
        SharedPtr<const SurfaceMaterial> surface; // a plane below the camera; none: the background
        // The reduced set still holds the red environment for camera rays. Mirror, glass and floor
        // must fall back to the white index 0, and red in the result would show that they took the
        // camera's.
        bool everyIndex;                          // else only 0 (white) and 1 (red)
        Rgb expected;
    } cases[] = {
        {"background", nullptr, true, Rgb(1, 0, 0)},
        {"mirror", mirror, true, Rgb(0, 1, 0)},
        {"glass", glass, true, Rgb(0, 0, 1)},
        {"lit floor", floor, true, Rgb(0.4f, 0.4f, 0.4f)},
        {"mirror without its index", mirror, false, Rgb(1, 1, 1)},
        {"glass without its index", glass, false, Rgb(1, 1, 1)},
        {"lit floor without its index", floor, false, Rgb(0.8f, 0.8f, 0.8f)},
    };
    for (const Case& c : cases) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 8;
        s->environments.push_back(EnvironmentDef{0, Param(1.f)});
        s->environments.push_back(EnvironmentDef{1, Param(Rgb(1, 0, 0))});
        if (c.everyIndex) {
            s->environments.push_back(EnvironmentDef{2, Param(Rgb(0, 1, 0))});
            s->environments.push_back(EnvironmentDef{3, Param(Rgb(0, 0, 1))});
            // The lighting environment is grey, so the floor shows 0.8 * 0.5 = 0.4; lit by index 0
            // it shows 0.8.
            s->environments.push_back(EnvironmentDef{4, Param(0.5f)});
        }
        if (c.surface) addQuad(*s, c.surface, Pos(-100, -100, 0), Dir(200, 0, 0), Dir(0, 200, 0));
        s->camera = lookAt(Pos(0, 0, 2), Pos(0, 0.0001f, 0), 10.f);
        PathTracer t;
        withScene(t, std::move(s));
        const Rgb m = mean(render(t, 64), 2, 2, 6, 6);
        // Glass reflects a little of what lies behind the camera.
        const float tolerance = c.surface == glass ? 0.12f : 0.03f;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[k], c.expected[k], tolerance) << c.name << ", channel " << k;
    }
}

namespace {
/// Red for camera rays, green for reflections, blue for refractions, grey for lighting; black off the environment.
class RayKindTexture final : public ITexture {
public:
    Vec4 color(const ShadePoint& sp) const override {
        // Black unless the point is marked as lying on the environment, so a tracer that evaluates
        // the map without setting the kind of hit gets a dark image.
        if (sp.hitKind != HitKind::Environment) return Vec4(0, 0, 0, 1);
        switch (sp.rayType) {
        case RayType::Direct: return Vec4(1, 0, 0, 1);
        case RayType::Reflect: return Vec4(0, 1, 0, 1);
        case RayType::Refract: return Vec4(0, 0, 1, 1);
        default: return Vec4(0.5f, 0.5f, 0.5f, 1);
        }
    }
    Vec2 mono(const ShadePoint& sp) const override { return Vec2{color(sp).x, 1.f}; }
};
} // namespace

TEST(PathTracer, EnvironmentKnowsTheKindOfRayThatReachesIt) {
    auto mirror = makeSharedPtr<SurfaceMaterial>();
    mirror->reflectColor = Param(1.f);
    auto glass = makeSharedPtr<SurfaceMaterial>();
    glass->refractColor = Param(1.f);
    glass->refractIor = Param(1.5f);
    glass->glassMode = GlassMode::Thin;
    struct Case {
        const char* name;
        SharedPtr<const SurfaceMaterial> surface;
        Rgb expected;
        float tolerance;
    } cases[] = {
        {"background", nullptr, Rgb(1, 0, 0), 0.01f},
        {"mirror", mirror, Rgb(0, 1, 0), 0.01f},
        {"glass, reflecting a little", glass, Rgb(0, 0.04f, 0.96f), 0.02f},
        {"lit floor", diffuse(Rgb(0.8f, 0.8f, 0.8f)), Rgb(0.4f, 0.4f, 0.4f), 0.03f},
    };
    for (const Case& c : cases) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 8;
        // One environment of index 0 serves all rays here; the differences come from the ray type
        // handed to the map. The constant beside it is black, so the light can come only from the
        // map.
        s->environments.push_back(EnvironmentDef{0, Param(Rgb(0, 0, 0), makeSharedPtr<RayKindTexture>())});
        if (c.surface) addQuad(*s, c.surface, Pos(-100, -100, 0), Dir(200, 0, 0), Dir(0, 200, 0));
        s->camera = lookAt(Pos(0, 0, 2), Pos(0, 0.0001f, 0), 10.f);
        PathTracer t;
        withScene(t, std::move(s));
        const Rgb m = mean(render(t, 64), 2, 2, 6, 6);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[k], c.expected[k], c.tolerance) << c.name << ", channel " << k;
    }
}

TEST(PathTracer, SmoothGlassReflectsOnceByItsFresnelTerm) {
    // A glass plane seen at 75 degrees from its normal reflects a quarter (green) and lets the rest through
    // (blue). A reflect layer of the same index is the glass's surface reflection, never one on top of it.
    struct Case {
        GlassMode mode;
        bool reflectLayer;
    } cases[] = {
        {GlassMode::Hybrid, false}, {GlassMode::Caustics, false}, {GlassMode::Thin, false},
        {GlassMode::Hybrid, true},  {GlassMode::Thin, true},
    };
    for (const Case& c : cases) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 8;
        // No environment of index 0 is present, so only reflected and refracted rays find any
        // light, and the green and blue channels measure the two shares directly.
        s->environments.push_back(EnvironmentDef{2, Param(Rgb(0, 1, 0))});
        s->environments.push_back(EnvironmentDef{3, Param(Rgb(0, 0, 1))});
        auto glass = makeSharedPtr<SurfaceMaterial>();
        if (c.reflectLayer) {
            glass->reflectColor = Param(1.f);
            glass->reflectIor = Param(1.5f);
        }
        glass->refractColor = Param(1.f);
        glass->refractIor = Param(1.5f);
        glass->glassMode = c.mode;
        addQuad(*s, glass, Pos(-100, -100, 0), Dir(200, 0, 0), Dir(0, 200, 0));
        const float a = 75.f * DEG_TO_RAD;
        // The narrow view of 4 degrees keeps the angle of incidence close to 75 degrees over the
        // whole image; at such grazing angles the reflection changes quickly.
        s->camera = lookAt(Pos(0, -4 * std::sin(a), 4 * std::cos(a)), Pos(0, 0, 0), 4.f);
        PathTracer t;
        withScene(t, std::move(s));
        const Rgb m = mean(render(t, 256), 0, 0, 8, 8);
        // The unpolarised Fresnel term at 75 degrees is the mean of 0.399 and 0.107, which is
        // 0.253. A layer reflecting on top of the glass's own reflection would give 0.253 + 0.747
        // * 0.253 = 0.442, far outside the tolerance.
        EXPECT_NEAR(m.y, 0.253f, 0.03f) << "reflected, mode " << int(c.mode) << ", layer " << c.reflectLayer;
        EXPECT_NEAR(m.z, 0.747f, 0.03f) << "transmitted, mode " << int(c.mode) << ", layer " << c.reflectLayer;
    }
}

TEST(PathTracer, GlassUnderAReflectLayerKeepsItsEnergy) {
    // A glass ball with a white reflect layer and a white refraction in the white furnace gives back at most
    // the light it receives, with or without energy conservation of the lobes under the reflection.
    struct Case {
        const char* name;
        float reflectIor;
        float glossiness;
        std::uint8_t flags;
        // Smooth surfaces have to return practically everything. Rough ones may lose up to 15%,
        // but no case may exceed 1 by more than the noise.
        float atLeast;
    } cases[] = {
        {"smooth", 1.5f, 1.f, BsdfFlag::CONSERVE_ENERGY, 0.99f},
        {"smooth, not conserving", 1.5f, 1.f, 0, 0.99f},
        {"smooth, mirror layer, not conserving", 1.f, 1.f, 0, 0.99f},
        {"rough", 1.5f, 0.6f, BsdfFlag::CONSERVE_ENERGY, 0.85f},
        {"rough, not conserving", 3.f, 0.6f, 0, 0.85f},
    };
    for (const Case& c : cases) {
        auto glass = makeSharedPtr<SurfaceMaterial>();
        glass->reflectColor = Param(1.f);
        glass->reflectIor = Param(c.reflectIor);
        glass->reflectGlossiness = Param(c.glossiness);
        glass->refractColor = Param(1.f);
        glass->refractIor = Param(1.5f);
        glass->refractGlossiness = Param(c.glossiness);
        // This sets the whole group of flags, so 0 switches off any others that a new material
        // starts with too.
        glass->bsdfFlags = c.flags;
        PathTracer t;
        withScene(t, furnace(glass));
        const Rgb m = mean(render(t, 64), 10, 10, 22, 22); // inside the sphere's disk
        EXPECT_LE(m.y, 1.01f) << c.name;
        EXPECT_GE(m.y, c.atLeast) << c.name;
    }
}

TEST(PathTracer, GlassSphereTurnsWhatLiesBehindItAround) {
    // A red backdrop on the left and a green one on the right, seen past and through a glass ball.
    struct Case {
        float ior;
        bool leftInsideRed;
    } cases[] = {{1.5f, false}, {1.f, true}};
    for (const Case& c : cases) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 16;
        // The backdrops shine by themselves and are the only light in the scene. They meet at x =
        // 0 behind the ball and reach past the edges of the view.
        addQuad(*s, emitter(Rgb(1, 0, 0), true), Pos(-5, 5, -5), Dir(5, 0, 0), Dir(0, 0, 10));
        addQuad(*s, emitter(Rgb(0, 1, 0), true), Pos(0, 5, -5), Dir(5, 0, 0), Dir(0, 0, 10));
        auto glass = makeSharedPtr<SurfaceMaterial>();
        glass->refractColor = Param(1.f);
        glass->refractIor = Param(c.ior);
        addSphere(*s, glass, Pos(0, 0, 0), 1.f);
        s->camera = lookAt(Pos(0, -6, 0), Pos(0, 0, 0), 25.f);
        PathTracer t;
        withScene(t, std::move(s));
        const Bitmap img = render(t, 32);
        // The ball covers roughly columns 2 to 13, so column 0 looks past it, while columns 5 and
        // 10 look through it on either side of the centre.
        const Rgb outsideLeft = mean(img, 0, 7, 1, 9), insideLeft = mean(img, 5, 7, 6, 9),
                  insideRight = mean(img, 10, 7, 11, 9);
        EXPECT_GT(outsideLeft.x, 0.9f) << "ior " << c.ior << ": the backdrop past the ball";
        EXPECT_LT(outsideLeft.y, 0.1f);
        // At index 1 nothing is bent, and left stays left. At 1.5 the ball acts as a strong lens
        // and swaps the two sides.
        if (c.leftInsideRed) {
            EXPECT_GT(insideLeft.x, 0.5f) << "ior 1 lets rays straight through";
            EXPECT_GT(insideRight.y, 0.5f);
        } else {
            EXPECT_GT(insideLeft.y, 0.5f) << "the ball's left shows the green on the right";
            EXPECT_LT(insideLeft.x, 0.1f);
            EXPECT_GT(insideRight.x, 0.5f) << "and its right the red";
            EXPECT_LT(insideRight.y, 0.1f);
        }
    }
}

TEST(PathTracer, DepthWithinItsRangeAndIdsAsDistinctColours) {
    // Two planes below the camera, 4 and 6 units away, seen by a depth output over [2, 8] and instance ids.
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 8;
    addQuad(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(-10, -10, -1), Dir(10, 0, 0), Dir(0, 20, 0));
    addQuad(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(0, -10, -3), Dir(10, 0, 0), Dir(0, 20, 0));
    s->camera = lookAt(Pos(0, 0, 3), Pos(0, 0.0001f, 0), 30.f);
    ElementDef depth;
    depth.kind = ElementKind::Depth;
    depth.minDistance = 2;
    depth.maxDistance = 8;
    ElementDef ids;
    ids.kind = ElementKind::Ids;
    ids.idKind = ElementDef::IdKind::Instance;
    // The order sets the indices used below: 0 for depth, 1 for the ids.
    s->elements = {depth, ids};
    PathTracer t;
    withScene(t, std::move(s));
    const Bitmap d = render(t, 4, 1, 4, 0), id = render(t, 4, 1, 4, 1);
    // Near is bright: 1 - (distance - 2) / 6, which is 0.66 for the near plane and 0.32 for the
    // far one. The distances are slightly above 4 and 6 because the rays to these pixels are
    // slanted.
    EXPECT_NEAR(mean(d, 1, 3, 3, 5).x, 1.f - (4.05f - 2.f) / 6.f, 0.02f) << "near plane";
    EXPECT_NEAR(mean(d, 5, 3, 7, 5).x, 1.f - (6.07f - 2.f) / 6.f, 0.02f) << "far plane";
    // The planes meet at x = 0, between columns 3 and 4, so one pixel is taken from each side.
    const Rgb a = pixel(id, 1, 3), b = pixel(id, 6, 3);
    EXPECT_EQ(a, pixel(id, 2, 5)) << "one colour per instance";
    EXPECT_GT(maxComponent(a), 0.1f);
    EXPECT_GT(maxComponent(b), 0.1f);
    EXPECT_GT(std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z), 0.1f) << "instances differ";
}

TEST(PathTracer, LightElementsAloneEqualTheSameElementsBesideOthers) {
    // Sums that only some elements show are kept only when one of them is active: each element
    // rendered alone must equal the same element rendered beside all the others.
    const auto scene = [] {
        auto s = cornellBox(16);
        addSphere(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(0, 0.3f, -0.5f), 0.3f); // shadows from the light
        s->sun.enabled = true;                                                    // outside the box: blocked everywhere
        s->sun.direction = normalize(Dir(0.3f, -0.2f, 1));
        return s;
    };
    Stack<ElementDef> kinds(4);
    kinds[0].kind = ElementKind::Components;
    for (bool& d : kinds[0].direct) d = true;
    kinds[1].kind = ElementKind::Lighting;
    kinds[2].kind = ElementKind::Shadows;
    kinds[3].kind = ElementKind::LightSelect;
    auto all = scene();
    // A copy, since the list is used again below to build the scenes with a single element.
    all->elements = kinds;
    PathTracer full;
    full.setScene(std::move(all));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        auto one = scene();
        one->elements = {kinds[i]};
        PathTracer alone;
        alone.setScene(std::move(one));
        // The lone element always has index 0, while in the full scene its index is its place in
        // the list. Passes, seed and thread count are the same for both.
        const Bitmap a = render(alone, 2, 1, 1, 0), b = render(full, 2, 1, 1, int(i));
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        std::size_t differ = 0;
        float largest = 0;
        for (std::size_t k = 0; k < a.pixels.size(); ++k) {
            // Counts differing values instead of comparing the arrays, so a failure tells how far
            // apart the images are. A NaN differs from itself and is counted too.
            differ += a.pixels[k] != b.pixels[k];
            largest = std::max(largest, std::fabs(b.pixels[k]));
        }
        EXPECT_EQ(differ, 0u) << "element " << i;
        // An element that stays black in both scenes would be equal without proving anything.
        EXPECT_GT(largest, 0.f) << "element " << i;
    }
}

TEST(PathTracer, EveryRenderElementShowsSomething) {
    auto s = cornellBox(24);
    // A moving sphere for the velocity, a map for the texmap output.
    auto& ball = addSphere(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(0, 0.3f, -0.5f), 0.3f);
    ball.transforms = {placed(Pos(-0.2f, 0.3f, -0.5f), 0.3f), placed(Pos(0.2f, 0.3f, -0.5f), 0.3f)};
    // The handle is made from a plain number with no object behind it, so the render may use it as
    // a value but must not follow it.
    ball.node = reinterpret_cast<Halvet::NodeId>(std::uintptr_t(3));
    s->sun.enabled = true; // outside the box: its shadows fill the shadow output
    s->sun.direction = normalize(Dir(0.3f, -0.2f, 1));
    struct Case {
        const char* name;
        ElementDef def;
    };
    Stack<Case> cases;
    // The order of these calls fixes the element indices: the definitions enter the scene in the
    // same order, and cases[i] names the output of element i.
    auto add = [&](const char* name, ElementKind kind, const Function<void(ElementDef&)>& set = {}) {
        ElementDef e;
        e.kind = kind;
        // An empty function means that the element keeps its default settings.
        if (set) set(e);
        cases.push_back({name, e});
    };
    add("albedo", ElementKind::Albedo);
    add("components", ElementKind::Components, [](ElementDef& e) { e.direct[0] = e.indirect[0] = true; });
    add("alpha", ElementKind::Alpha);
    add("map coordinates", ElementKind::MapCoords);
    add("lighting", ElementKind::Lighting);
    add("light select", ElementKind::LightSelect);
    add("normals", ElementKind::Normals);
    add("world position", ElementKind::WorldPosition);
    add("shadows", ElementKind::Shadows);
    add("facing ratio", ElementKind::FacingRatio);
    add("ambient occlusion", ElementKind::AmbientOcclusion);
    add("velocity", ElementKind::Velocity);
    add("depth", ElementKind::Depth, [](ElementDef& e) { e.maxDistance = 3; });
    add("local position", ElementKind::LocalPosition);
    add("ids", ElementKind::Ids);
    add("texmap", ElementKind::Texmap, [](ElementDef& e) { e.map = makeSharedPtr<HalfTexture>(); });
    add("final image", ElementKind::Beauty);
    for (const Case& c : cases) s->elements.push_back(c.def);
    PathTracer t;
    t.setScene(std::move(s));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Halvet::Bitmap img = render(t, 4, 1, 4, int(i));
        float maxValue = 0;
        bool finite = true;
        // Pixels hold four floats, and only the first three are examined, so an output that fills
        // nothing but its alpha does not count as showing something.
        for (std::size_t k = 0; k < img.pixels.size(); k += 4)
            for (std::size_t c = 0; c < 3; ++c) {
                // The absolute value lets outputs with negative parts, such as positions or
                // normals, count as well. std::max keeps the old value when the new one is NaN, so
                // the separate check for finite values is needed to notice it.
                maxValue = std::max(maxValue, std::fabs(img.pixels[k + c]));
                finite = finite && std::isfinite(img.pixels[k + c]);
            }
        EXPECT_GT(maxValue, 0.01f) << cases[i].name;
        EXPECT_TRUE(finite) << cases[i].name;
    }
}
