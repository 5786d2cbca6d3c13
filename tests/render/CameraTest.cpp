#include <gtest/gtest.h>

#include "render/RenderFixtures.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {
CameraDef camera(CameraKind kind, float aspect = 1.f) {
    CameraDef c = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 90.f, aspect);
    c.kind = kind;
    return c;
}
} // namespace

TEST(Camera, EveryClassSeesTheObjectAtItsPixel) {
    struct Case {
        const char* name;
        CameraDef camera;
        int width, height;
        Pos sphere;
        float radius;
        Vec2 expected; // image position of the sphere's centre
    };
    CameraDef ortho = camera(CameraKind::Ortho);
    ortho.orthoWidth = {4.f};
    CameraDef cylindrical = camera(CameraKind::Cylindrical, 2.f);
    cylindrical.cylindricalHeight = 2.f;
    CameraDef fisheye = camera(CameraKind::Fisheye);
    fisheye.fisheyeFov = PI;
    fisheye.fisheyeMappingFactor = 0.f;
    CameraDef region = camera(CameraKind::Perspective);
    region.regionStart = Vec2{0.5f, 0.f};
    region.regionEnd = Vec2{1.f, 1.f};
    region.aspectRatio = 1.f;
    const Case cases[] = {
        {"perspective", camera(CameraKind::Perspective), 32, 32, Pos(5, 10, 0), 0.5f, {0.75f, 0.5f}},
        {"perspective, wide image", camera(CameraKind::Perspective, 2.f), 64, 32, Pos(0, 10, 2.5f), 0.5f, {0.5f, 0.25f}},
        {"ortho", ortho, 32, 32, Pos(1, 10, 0), 0.3f, {0.75f, 0.5f}},
        {"spherical", camera(CameraKind::Spherical, 2.f), 64, 32, Pos(10, 0, 0), 3.f, {0.75f, 0.5f}},
        {"cylindrical", cylindrical, 64, 32, Pos(10, 0, 5), 1.5f, {0.75f, 0.25f}},
        {"cubemap", camera(CameraKind::Cubemap, 1.5f), 96, 64, Pos(10, 0, 0), 1.f, {1.f / 6.f, 0.25f}},
        {"fisheye", fisheye, 32, 32, Pos(10, 10, 0), 1.f, {0.75f, 0.5f}},
        {"region of a perspective view", region, 16, 32, Pos(5, 10, 5), 1.f, {0.5f, 0.25f}},
    };
    for (const Case& c : cases) {
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = c.width;
        s->settings.height = c.height;
        s->camera = c.camera;
        addSphere(*s, diffuse(Rgb(1, 1, 1)), c.sphere, c.radius);
        PathTracer t;
        t.setScene(std::move(s));
        const Halvet::Bitmap img = render(t, 4);
        const int x = std::min(c.width - 1, int(c.expected.x * float(c.width))), y = std::min(c.height - 1, int(c.expected.y * float(c.height)));
        EXPECT_GT(img.at(x, y)[3], 0.99f) << c.name << " sees the sphere at " << x << "," << y;
        EXPECT_LT(img.at(c.width - 1 - x, c.height - 1 - y)[3], 0.01f) << c.name << " sees nothing opposite";
    }
}

TEST(Camera, ThinLensFocusesAtTheFocusDistance) {
    CameraDef def = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 60.f);
    def.dof = true;
    def.apertureRadius = 0.2f;
    def.focusDistance = 7.f;
    const Camera cam(def);
    const Vec2 lenses[] = {{0.1f, 0.2f}, {0.9f, 0.7f}, {0.5f, 0.95f}};
    Optional<Pos> meet;
    for (const Vec2& l : lenses) {
        const Optional<Ray> r = cam.generate(0.3f, 0.6f, l, 0.5f);
        ASSERT_TRUE(r);
        const float t = (7.f - r->origin.y) / r->dir.y;
        const Pos p = r->origin + toPos(r->dir * t);
        if (meet) {
            EXPECT_NEAR(p.x, meet->x, 1e-4f);
            EXPECT_NEAR(p.z, meet->z, 1e-4f);
        }
        meet = p;
    }
    def.dof = false;
    EXPECT_EQ(Camera(def).generate(0.3f, 0.6f, lenses[0], 0.5f)->origin, Pos(0, 0, 0));
}

TEST(Camera, FisheyeClampsOutsideItsFieldOfView) {
    CameraDef def = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 90.f);
    def.kind = CameraKind::Fisheye;
    def.fisheyeFov = PI;
    EXPECT_FALSE(Camera(def).generate(0.99f, 0.99f, {}, 0.5f)) << "corner outside the circle";
    const Optional<Ray> edge = Camera(def).generate(0.999f, 0.5f, {}, 0.5f);
    ASSERT_TRUE(edge);
    EXPECT_NEAR(edge->dir.y, 0.f, 0.01f) << "the circle's edge looks 90 degrees aside";
}
