// Small scenes whose render element outputs show each element's options at work.
#include <gtest/gtest.h>

#include "render/RenderFixtures.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {

// Sets the kind and leaves the other options at ElementDef's defaults, so a test spells out just
// the options it is about.
ElementDef element(ElementKind kind) {
    ElementDef e;
    e.kind = kind;
    return e;
}

Rgb meanOf(const Halvet::Bitmap& img) { return mean(img, 0, 0, img.width, img.height); }

} // namespace

// Renders one scene repeatedly with the same seed and pass count, reading a different output each
// time. The compared images therefore rest on the same samples, which is why a tolerance of a
// thousandth is enough at 8 passes.
TEST(RenderElementOptions, ComponentsSplitTheFinalImage) {
    // A foggy box: its light reaches the camera through the walls' diffuse lobe, through the fog,
    // and straight from the lamp.
    auto s = cornellBox(16);
    MediumMaterial fog;
    fog.attenuation = Param(Rgb(0.7f, 0.7f, 0.7f));
    fog.attenuationDist = 2.f;
    fog.scattering = Param(Rgb(0.8f, 0.8f, 0.8f));
    s->globalMedium = fog;
    struct Case {
        const char* name;
        bool surfaces, emission, volumeDirect, volumeIndirect;
    } cases[] = {
        {"everything", true, true, true, true},       {"surfaces", true, false, false, false},
        {"lamp seen", false, true, false, false},     {"fog, direct", false, false, true, false},
        {"fog, indirect", false, false, false, true},
    };
    for (const Case& c : cases) {
        ElementDef e = element(ElementKind::Components);
        // One flag fills the whole direct and indirect arrays, so "surfaces" stands for all
        // surface components at once and the four groups of flags do not overlap.
        e.direct.fill(c.surfaces);
        e.indirect.fill(c.surfaces);
        e.emission = c.emission;
        e.volumetricDirect = c.volumeDirect;
        e.volumetricIndirect = c.volumeIndirect;
        s->elements.push_back(e);
    }
    PathTracer t;
    t.setScene(std::move(s));
    const int passes = 8;
    const Rgb beauty = meanOf(render(t, passes));
    Stack<Halvet::Bitmap> parts;
    // Elements were pushed in the order of cases, so parts[i] belongs to cases[i]. render reads
    // plane element + 1; its default of -1 gives the final image used for beauty.
    for (std::size_t i = 0; i < std::size(cases); ++i) parts.push_back(render(t, passes, 1, 4, int(i)));
    const Rgb all = meanOf(parts[0]);
    EXPECT_NEAR(all.x, beauty.x, 1e-3f * beauty.x) << "every component together is the final image";
    Rgb sum(0, 0, 0);
    // Starts at 1 because parts[0] already holds everything and would double the sum.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const Rgb m = meanOf(parts[i]);
        // Without this lower bound an output that stayed black could go unnoticed as long as
        // another one took over its light.
        EXPECT_GT(m.x, 0.01f * beauty.x) << cases[i].name;
        sum += m;
    }
    EXPECT_NEAR(sum.x, all.x, 1e-3f * all.x) << "the parts add up";
    // The lamp shows in the lamp output only where it is seen (the floor is not lit there).
    const Halvet::Bitmap& lamp = parts[2];
    float brightest = 0;
    for (int y = 0; y < lamp.height; ++y)
        for (int x = 0; x < lamp.width; ++x) brightest = std::max(brightest, pixel(lamp, x, y).x);
    EXPECT_GT(brightest, 0.5f);
    EXPECT_EQ(pixel(lamp, 8, 14).x, 0.f);
}

TEST(RenderElementOptions, AlbedoAndLightingByComponent) {
    // A ball in a white furnace, half diffuse and half translucent, or only diffuse.
    struct Case {
        const char* name;
        ElementKind kind;
        // Index of the surface component. The cases use 0 for diffuse, 1 for translucency, 2 for
        // reflection, 3 for refraction and 4 for opacity.
        int component;
        bool translucent;
        Rgb expected;
        float tolerance;
    } cases[] = {
        {"diffuse albedo", ElementKind::Albedo, 0, true, Rgb(0.3f, 0.1f, 0.1f), 1e-5f},
        {"translucency albedo", ElementKind::Albedo, 1, true, Rgb(0.1f, 0.4f, 0.1f), 1e-5f},
        {"reflection albedo", ElementKind::Albedo, 2, true, Rgb(0, 0, 0), 1e-5f},
        {"opacity", ElementKind::Albedo, 4, true, Rgb(1, 1, 1), 1e-5f},
        {"diffuse lighting: the furnace's light", ElementKind::Lighting, 0, false, Rgb(1, 1, 1), 0.03f},
        {"refraction lighting: none", ElementKind::Lighting, 3, false, Rgb(0, 0, 0), 1e-5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = makeSharedPtr<SurfaceMaterial>();
        m->diffuse = Param(Rgb(0.6f, 0.2f, 0.2f));
        m->translucencyColor = Param(Rgb(0.2f, 0.8f, 0.2f));
        // The level splits the surface between the two lobes. At 0.5 the diffuse 0.6, 0.2, 0.2
        // becomes 0.3, 0.1, 0.1 and the translucency 0.2, 0.8, 0.2 becomes 0.1, 0.4, 0.1.
        m->translucencyLevel = Param(c.translucent ? 0.5f : 0.f);
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = s->settings.height = 16;
        addSphere(*s, m, Pos(0, 0, 0), 1.f);
        s->environments.push_back(EnvironmentDef{0, Param(1.f)});
        s->camera = lookAt(Pos(0, -4, 0), Pos(0, 0, 0), 30.f);
        ElementDef e = element(c.kind);
        e.component = c.component;
        s->elements.push_back(e);
        PathTracer t;
        t.setScene(std::move(s));
        // Lighting is a sampled estimate and gets 64 passes and a tolerance of 0.03, while the
        // albedo cases must match after one pass. The window from 6 to 10 stays well inside the
        // ball.
        const Rgb v = mean(render(t, c.kind == ElementKind::Lighting ? 64 : 1, 1, 4, 0), 6, 6, 10, 10);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], c.expected[k], c.tolerance) << "channel " << k;
    }
}

TEST(RenderElementOptions, ShadingOrGeometryNormals) {
    // A wall facing the camera whose corners carry normals turned towards +x.
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 8;
    InstanceDef& wall = addQuad(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(-5, 5, -5), Dir(10, 0, 0), Dir(0, 0, 10));
    MeshDef& mesh = s->groups[std::size_t(wall.group)].mesh;
    mesh.normals = {{normalize(Dir(0.6f, -0.8f, 0))}};
    // Both triangles point all their corners at normal 0, so interpolation gives the same shading
    // normal wherever the ray lands.
    mesh.normalFaces = {{0, 0, 0}, {0, 0, 0}};
    s->camera = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 60.f);
    for (const bool shading : {true, false}) {
        ElementDef e = element(ElementKind::Normals);
        e.shadingNormals = shading;
        s->elements.push_back(e);
    }
    PathTracer t;
    t.setScene(std::move(s));
    const Rgb shading = pixel(render(t, 1, 1, 4, 0), 4, 4), geometry = pixel(render(t, 1, 1, 4, 1), 4, 4);
    // Normals are stored as n * 0.5 + 0.5. The shading normal (0.6, -0.8, 0) gives (0.8, 0.1,
    // 0.5), and the wall's own normal (0, -1, 0) gives (0.5, 0, 0.5).
    const Rgb expectedShading(0.8f, 0.1f, 0.5f), expectedGeometry(0.5f, 0.f, 0.5f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(shading[k], expectedShading[k], 1e-4f) << "channel " << k;
        EXPECT_NEAR(geometry[k], expectedGeometry[k], 1e-4f) << "channel " << k;
    }
}

TEST(RenderElementOptions, VelocityModeMultiplierAndOffset) {
    // A ball 5 ahead moving 0.4 to the right over the shutter; its front is 4.5 from the camera.
    const float pixels = 0.4f / (2.f * std::tan(30.f * DEG_TO_RAD) * 4.5f) * 32.f;
    struct Case {
        const char* name;
        bool camera;
        float multiplier, offset;
        // Velocity times the multiplier plus the offset, and the offset reaches the still channels
        // too: 0.4 * 2 + 0.5 = 1.3 in x, but 0 * 2 + 0.5 = 0.5 in y and z.
        Rgb expected;
        float tolerance;
    } cases[] = {
        {"world", false, 1.f, 0.f, Rgb(0.4f, 0, 0), 1e-4f},
        {"world, scaled and offset", false, 2.f, 0.5f, Rgb(1.3f, 0.5f, 0.5f), 1e-4f},
        {"camera, in pixels", true, 1.f, 0.f, Rgb(pixels, 0, 0), 0.03f * pixels},
        {"camera, scaled and offset", true, 0.5f, 1.f, Rgb(0.5f * pixels + 1.f, 1.f, 1.f), 0.03f * pixels},
    };
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 32;
    // Replaces the single transform from addSphere with two keys. The radius has to be repeated in
    // both, because placed carries it as the scale.
    addSphere(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(0, 5, 0), 0.5f).transforms = {placed(Pos(-0.2f, 5, 0), 0.5f),
                                                                                    placed(Pos(0.2f, 5, 0), 0.5f)};
    s->camera = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 60.f);
    for (const Case& c : cases) {
        ElementDef e = element(ElementKind::Velocity);
        e.cameraVelocity = c.camera;
        e.velocityMultiplier = c.multiplier;
        e.velocityOffset = c.offset;
        s->elements.push_back(e);
    }
    PathTracer t;
    t.setScene(std::move(s));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Rgb v = mean(render(t, 4, 1, 4, int(i)), 15, 15, 17, 17);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], cases[i].expected[k], cases[i].tolerance) << "channel " << k;
    }
}

TEST(RenderElementOptions, MoreOcclusionRaysLessNoise) {
    // A wide floor under a ceiling 1 above it; occlusion rays reach a tenth of the scene's diagonal
    // (1.418), so the rays steeper than cos = 1 / 1.418 are blocked: with cosine-weighted rays,
    // 1 / 1.418^2 of them are open everywhere on the floor.
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 16;
    addQuad(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(-5, -5, 0), Dir(10, 0, 0), Dir(0, 10, 0));
    // The edges are swapped compared with the floor, which turns a x b and with it the normal
    // downwards.
    addQuad(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(-5, -5, 1), Dir(0, 10, 0), Dir(10, 0, 0));
    // The small y offset keeps the view direction from running parallel to the camera's up vector
    // (0, 0, 1).
    s->camera = lookAt(Pos(0, 0, 0.5f), Pos(0, 0.001f, 0), 30.f);
    // The scene's diagonal is sqrt(10^2 + 10^2 + 1^2) = sqrt(201), so reach is 1.418 and open is 1
    // / 2.01 = 0.4975.
    const float reach = 0.1f * std::sqrt(201.f), open = 1.f / (reach * reach);
    for (const int rays : {1, 32}) {
        ElementDef e = element(ElementKind::AmbientOcclusion);
        e.rays = rays;
        s->elements.push_back(e);
    }
    PathTracer t;
    t.setScene(std::move(s));
    // Root mean square distance from the exact value rather than from the image's own mean, so a
    // bias would count as error as well.
    const auto error = [&](const Halvet::Bitmap& img) {
        double sum = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) sum += std::pow(double(img.at(x, y)[0]) - open, 2.0);
        return std::sqrt(sum / double(img.width * img.height));
    };
    const Halvet::Bitmap one = render(t, 1, 1, 4, 0), many = render(t, 1, 1, 4, 1);
    EXPECT_NEAR(meanOf(many).x, open, 0.02f);
    // A single ray gives 0 or 1, whose standard deviation is sqrt(p * (1 - p)), here about 0.5.
    // Averaging 32 independent rays divides it by sqrt(32), to about 0.088.
    EXPECT_NEAR(error(one), std::sqrt(open * (1 - open)), 0.05f) << "one ray is open or not";
    EXPECT_NEAR(error(many), std::sqrt(open * (1 - open) / 32.f), 0.03f);
}
