// Small scenes whose image shows a lens, emission or denoising setting at work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/Denoiser.h"
#include "render/RenderFixtures.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {

constexpr int SIZE = 48;

/// A camera at the origin looking along +y at an emitting wall that fills the view.
AutoPtr<SceneDef> wall() {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = SIZE;
    addQuad(*s, emitter(Rgb(1, 1, 1)), Pos(-20, 5, -20), Dir(40, 0, 0), Dir(0, 0, 40));
    s->camera = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 60.f);
    return s;
}

/// A small bright sphere far behind the focus distance, so that it blurs into the aperture's shape.
AutoPtr<SceneDef> bokeh(const Aperture& aperture) {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = SIZE;
    addSphere(*s, emitter(Rgb(1, 1, 1)), Pos(0, 40, 0), 0.4f);
    s->camera = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 20.f);
    s->camera.dof = true;
    s->camera.apertureRadius = 0.3f;
    s->camera.focusDistance = 4.f;
    s->camera.aperture = aperture;
    return s;
}

Halvet::Bitmap renderScene(AutoPtr<SceneDef> s, int passes, int element = -1) {
    PathTracer t;
    t.setScene(std::move(s));
    return render(t, passes, 1, 4, element);
}

/// Brightness-weighted moments of an image: centre, spread and skew along each axis.
struct Spot {
    float cx = 0, cy = 0, sx = 0, sy = 0, skewY = 0;
    /// Part of the brightness within `radius` pixels of the centre.
    float coreFraction = 0;
};
Spot spotOf(const Halvet::Bitmap& img, float radius = 2.5f) {
    double sum = 0, mx = 0, my = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const double v = img.at(x, y)[0];
            sum += v, mx += v * x, my += v * y;
        }
    Spot s;
    s.cx = float(mx / sum), s.cy = float(my / sum);
    double vx = 0, vy = 0, ty = 0, core = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const double v = img.at(x, y)[0], dx = x - s.cx, dy = y - s.cy;
            vx += v * dx * dx, vy += v * dy * dy, ty += v * dy * dy * dy;
            if (dx * dx + dy * dy <= radius * radius) core += v;
        }
    s.sx = float(std::sqrt(vx / sum)), s.sy = float(std::sqrt(vy / sum));
    s.skewY = float(ty / sum / std::pow(vy / sum, 1.5));
    s.coreFraction = float(core / sum);
    return s;
}

} // namespace

TEST(EffectsScene, VignettingDarkensTheCorners) {
    for (const float amount : {0.f, 0.5f, 1.f}) {
        SCOPED_TRACE(amount);
        auto s = wall();
        s->camera.vignetting = amount;
        const Halvet::Bitmap img = renderScene(std::move(s), 1);
        const float centre = mean(img, SIZE / 2 - 2, SIZE / 2 - 2, SIZE / 2 + 2, SIZE / 2 + 2).x;
        const float corner = pixel(img, 0, 0).x;
        EXPECT_NEAR(centre, 1.f, 0.01f);
        EXPECT_NEAR(corner, vignetting(amount, {0.5f / SIZE, 0.5f / SIZE}, 1.f), 0.01f);
    }
}

TEST(EffectsScene, DistortionMovesWhatThePixelsShow) {
    // A sphere right of the centre; barrel distortion draws it towards the centre, the mirroring map
    // to the other side.
    const auto scene = [] {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = SIZE;
        addSphere(*s, emitter(Rgb(1, 1, 1)), Pos(3, 10, 0), 0.6f);
        s->camera = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 60.f);
        return s;
    };
    const float plain = spotOf(renderScene(scene(), 1)).cx;
    auto cubic = scene();
    cubic->camera.distortionAmount = 2.f;
    const float barrel = spotOf(renderScene(std::move(cubic), 1)).cx;
    Stack<Vec2> mirror;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) mirror.push_back({1.f - (float(x) + 0.5f) / 4.f, 1.f - (float(y) + 0.5f) / 4.f});
    auto mapped = scene();
    mapped->camera.distortionMap = DistortionMap(4, 4, mirror);
    const float mirrored = spotOf(renderScene(std::move(mapped), 1)).cx;
    const float centre = SIZE / 2.f - 0.5f;
    EXPECT_GT(plain - centre, 8.f);
    EXPECT_LT(barrel - centre, 0.9f * (plain - centre));
    EXPECT_GT(barrel - centre, 2.f);
    EXPECT_NEAR(mirrored - centre, -(plain - centre), 1.5f);
}

TEST(EffectsScene, BokehTakesTheAperturesShape) {
    const int passes = 128;
    const Spot round = spotOf(renderScene(bokeh(Aperture()), passes));
    // The round spot is wide, as wide as high and not skewed.
    EXPECT_GT(round.sx, 3.f);
    EXPECT_NEAR(round.sx, round.sy, 0.1f * round.sx);
    EXPECT_NEAR(round.skewY, 0.f, 0.2f);
    // A triangle is skewed towards its base; turned half a turn, the other way.
    const Spot up = spotOf(renderScene(bokeh(Aperture::polygon(3, 0)), passes));
    const Spot down = spotOf(renderScene(bokeh(Aperture::polygon(3, 180)), passes));
    EXPECT_GT(std::fabs(up.skewY), 0.3f);
    EXPECT_LT(up.skewY * down.skewY, 0.f);
    // The anamorphic squeeze makes it twice as high as wide.
    const Spot tall = spotOf(renderScene(bokeh(Aperture().withAnamorphic(1.f)), passes));
    EXPECT_NEAR(tall.sy / tall.sx, 2.f, 0.25f);
    // An image aperture lit on its left half only moves the spot's brightness sideways.
    const Spot half = spotOf(renderScene(bokeh(Aperture::image(2, 1, {1.f, 0.f})), passes));
    EXPECT_GT(std::fabs(half.cx - round.cx), 0.3f * round.sx);
    EXPECT_NEAR(half.cy, round.cy, 0.1f * round.sy);
    // Centre bias towards the rim empties the spot's middle.
    const Spot ring = spotOf(renderScene(bokeh(Aperture().withCenterBias(1.f)), passes));
    EXPECT_LT(ring.coreFraction, 0.5f * round.coreFraction);
}

TEST(EffectsScene, IesProfileShapesTheEmittersLight) {
    // A small light facing down over a white floor, seen from above; its profile gives full light
    // up to 40 degrees off its axis and none past 50.
    auto cone = makeSharedPtr<IesLight>();
    cone->verticalAngles = {0, 40, 50, 180};
    cone->horizontalAngles = {0};
    cone->candela = {1000, 1000, 0, 0};
    enum Seen { Dark, Lit, Any };
    struct Case {
        const char* name;
        IesProfile profile;
        Seen nearFloor, farLeft, farUp;
    };
    const float h = std::sqrt(0.5f);
    AffineTm leaning;
    leaning.m = {{{1, 0, 0, 0}, {0, h, -h, 0}, {0, h, h, 0}}};
    const Case cases[] = {
        {"no profile", IesProfile(), Lit, Lit, Lit},
        {"profile down", IesProfile(cone, AffineTm(), Dir(0, 0, 0), false), Lit, Dark, Dark},
        // Turned 45 degrees about x, the cone leans towards +y.
        {"profile leaning", IesProfile(cone, leaning, Dir(0, 0, 0), false), Any, Dark, Lit},
    };
    float nearWithout = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = SIZE;
        addQuad(*s, diffuse(Rgb(0.8f, 0.8f, 0.8f)), Pos(-6, -6, 0), Dir(12, 0, 0), Dir(0, 12, 0));
        auto light = emitter(Rgb(40, 40, 40));
        light->emissionIes = c.profile;
        addQuad(*s, light, Pos(-0.1f, -0.1f, 2), Dir(0, 0.2f, 0), Dir(0.2f, 0, 0));
        s->camera = lookAt(Pos(0, 0, 6), Pos(0, 0, 0), 90.f);
        s->camera.placements[0].up = Dir(0, 1, 0);
        const Halvet::Bitmap img = renderScene(std::move(s), 16);
        // The image spans x, y in [-6, 6] of the floor, 4 pixels per unit, +y up.
        const float regions[3] = {mean(img, 25, 20, 29, 24).x,  // x 0.25 .. 1.25, y 0 .. 1
                                  mean(img, 10, 22, 14, 26).x,  // around (-3, 0)
                                  mean(img, 22, 10, 26, 14).x}; // around (0, 3)
        if (nearWithout == 0) nearWithout = regions[0];
        const Seen expected[3] = {c.nearFloor, c.farLeft, c.farUp};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            if (expected[i] == Lit) {
                EXPECT_GT(regions[i], 0.05f * nearWithout);
            } else if (expected[i] == Dark) {
                EXPECT_LT(regions[i], 1e-5f);
            }
        }
        if (c.nearFloor == Lit) {
            EXPECT_NEAR(regions[0], nearWithout, 0.1f * nearWithout);
        }
    }
}

TEST(EffectsScene, DenoisedLowPassRenderIsCloserToTheLongRender) {
    const auto scene = [] {
        auto s = cornellBox(32);
        ElementDef albedo;
        albedo.kind = ElementKind::Albedo;
        ElementDef normals;
        normals.kind = ElementKind::Normals;
        s->elements = {albedo, normals};
        return s;
    };
    PathTracer t;
    t.setScene(scene());
    const Halvet::Bitmap reference = render(t, 256, 99);
    const Halvet::Bitmap noisy = render(t, 2, 5);
    const Halvet::Bitmap albedo = render(t, 2, 5, 4, 0), normals = render(t, 2, 5, 4, 1);
    const Halvet::Bitmap denoised = Halvet::denoise(noisy, &albedo, &normals);
    // Compared below the light, whose edge pixels stay as noisy as they are.
    const auto lower = [](const Halvet::Bitmap& a, const Halvet::Bitmap& b) {
        double sum = 0;
        int n = 0;
        for (int y = a.height / 2; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                for (int c = 0; c < 3; ++c, ++n) sum += std::pow(double(a.at(x, y)[c]) - double(b.at(x, y)[c]), 2.0);
        return std::sqrt(sum / n);
    };
    EXPECT_LT(lower(denoised, reference), 0.6 * lower(noisy, reference))
        << lower(noisy, reference) << " -> " << lower(denoised, reference);
}

namespace {

SharedPtr<SurfaceMaterial> glass(const MediumMaterial& inside = {}) {
    auto m = makeSharedPtr<SurfaceMaterial>();
    m->refractColor = Param(1.f);
    m->refractIor = Param(1.5f);
    m->medium = inside;
    return m;
}

MediumMaterial medium(const Rgb& attenuation, float distance, const Rgb& albedo = Rgb(0, 0, 0)) {
    MediumMaterial m;
    m.attenuation = Param(attenuation);
    m.attenuationDist = distance;
    m.scattering = Param(albedo);
    return m;
}

/// An emitting wall 5 units ahead of the camera, optionally with a sphere of radius 1 at 3 units.
AutoPtr<SceneDef> wallBehind(SharedPtr<const SurfaceMaterial> sphere) {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 16;
    addQuad(*s, emitter(Rgb(1, 1, 1)), Pos(-20, 5, -20), Dir(40, 0, 0), Dir(0, 0, 40));
    if (sphere) addSphere(*s, std::move(sphere), Pos(0, 3, 0), 1.f);
    s->camera = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 30.f);
    return s;
}

bool allFinite(const Halvet::Bitmap& b) {
    return std::all_of(b.pixels.begin(), b.pixels.end(), [](float v) { return std::isfinite(v); });
}

} // namespace

TEST(EffectsScene, GlobalMediumAttenuatesAndEmitsAlongTheRay) {
    MediumMaterial glow;
    glow.emission = Param(Rgb(0.1f, 0.2f, 0.f));
    glow.emissionDist = 1.f;
    struct Case {
        const char* name;
        MediumMaterial global;
        Rgb expected; // at the centre: the wall's light after 5 units of medium
    };
    const Case cases[] = {
        {"no medium", MediumMaterial(), Rgb(1, 1, 1)},
        {"the default record", medium(Rgb(0, 0, 0), 0.f), Rgb(1, 1, 1)},
        {"absorbing", medium(Rgb(0.5f, 0.25f, 1.f), 5.f), Rgb(0.5f, 0.25f, 1.f)},
        {"emitting", glow, Rgb(1.5f, 2.f, 1.f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = wallBehind(nullptr);
        s->globalMedium = c.global;
        const Halvet::Bitmap img = renderScene(std::move(s), 1);
        const Rgb centre = mean(img, 7, 7, 9, 9);
        EXPECT_NEAR(centre.x, c.expected.x, 0.01f * c.expected.x + 1e-4f);
        EXPECT_NEAR(centre.y, c.expected.y, 0.01f * c.expected.y + 1e-4f);
        EXPECT_NEAR(centre.z, c.expected.z, 0.01f * c.expected.z + 1e-4f);
    }
}

TEST(EffectsScene, GlassMediaTintAndScatterWhatPassesThrough) {
    // Through the middle of the sphere light travels 2 units inside it.
    const Halvet::Bitmap clear = renderScene(wallBehind(glass()), 8);
    const Halvet::Bitmap defaultRecord = renderScene(wallBehind(glass(medium(Rgb(0, 0, 0), 0.f))), 8);
    const Halvet::Bitmap red = renderScene(wallBehind(glass(medium(Rgb(1.f, 0.2f, 0.2f), 1.f))), 8);
    const Halvet::Bitmap milky =
        renderScene(wallBehind(glass(medium(Rgb(0.3f, 0.3f, 0.3f), 1.f, Rgb(0.9f, 0.9f, 0.9f)))), 32);
    MediumMaterial once = medium(Rgb(0.3f, 0.3f, 0.3f), 1.f, Rgb(0.9f, 0.9f, 0.9f));
    once.singleScatteringOnly = true;
    const Halvet::Bitmap single = renderScene(wallBehind(glass(once)), 32);
    for (const Halvet::Bitmap* b : {&clear, &defaultRecord, &red, &milky, &single}) ASSERT_TRUE(allFinite(*b));
    const Rgb c = mean(clear, 7, 7, 9, 9), d = mean(defaultRecord, 7, 7, 9, 9), r = mean(red, 7, 7, 9, 9);
    const Rgb m = mean(milky, 6, 6, 10, 10), o = mean(single, 6, 6, 10, 10);
    // Glass without a medium is clear, whatever its record says.
    EXPECT_GT(c.x, 0.8f);
    EXPECT_NEAR(d.x, c.x, 1e-4f);
    // The red medium keeps 0.2^2 of green and blue.
    EXPECT_NEAR(r.x, c.x, 0.02f);
    EXPECT_NEAR(r.y, 0.04f * c.y, 0.01f);
    // The milky one lets through more than it would without scattering (0.3^2), less than clear glass,
    // and single scattering less than multiple scattering.
    EXPECT_GT(m.x, 0.09f * c.x);
    EXPECT_LT(m.x, 0.9f * c.x);
    EXPECT_LT(o.x, m.x);
}

TEST(EffectsScene, CornellBoxWithAScatteringGlassSphere) {
    auto s = cornellBox(24);
    addSphere(*s, glass(medium(Rgb(0.6f, 0.7f, 0.8f), 0.5f, Rgb(0.95f, 0.95f, 0.95f))), Pos(0, 0.3f, -0.55f), 0.4f);
    s->globalMedium = medium(Rgb(0.9f, 0.9f, 0.9f), 10.f, Rgb(0.5f, 0.5f, 0.5f));
    const Halvet::Bitmap img = renderScene(std::move(s), 16);
    ASSERT_TRUE(allFinite(img));
    // The sphere (lower middle of the image) is lit, not black.
    EXPECT_GT(luminance(mean(img, 9, 15, 15, 20)), 0.02f);
}
