/*
 * Checks cameras in two ways: some tests path-trace a small sphere and look for it in the pixels,
 * others ask a Camera directly for rays and compare origins and directions. Image positions are
 * fractions of the frame, with u growing to the right and v downwards, while the scenes have z up.
 * The rendering tests fill a SceneDef, hand it over to a PathTracer and read the returned bitmap.
 * The ray tests need no scene, so a failure there points at the camera mapping itself.
 */
#include <gtest/gtest.h>

#include "render/RenderFixtures.h"
#include "render/SceneCompiler.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;
using Brivel::Halvet::AnimatedType;
using Brivel::Halvet::CameraData;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {
// A camera at the origin looking along +y with a 90 degree field of view, so a perspective view
// reaches a slope of 1 at its left and right edges. Fields that belong to one kind are set by the
// caller.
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
    // A width of 4 units puts x = 1 at u = 0.5 + 1 / 4 = 0.75, whatever its distance.
    CameraDef ortho = camera(CameraKind::Ortho);
    ortho.orthoWidth = {4.f};
    // A height of 2 spans slopes -1 to 1, so the point (10, 0, 5) with slope 0.5 lands at v = 0.5
    // - 0.5 / 2 = 0.25. Its azimuth, a quarter turn to the right, gives u = 0.75.
    CameraDef cylindrical = camera(CameraKind::Cylindrical, 2.f);
    cylindrical.cylindricalHeight = 2.f;
    // Half of the 180 degrees reaches the image edge, and the expected position takes the angle as
    // growing evenly with the radius: 45 degrees aside is half the radius, u = 0.75.
    CameraDef fisheye = camera(CameraKind::Fisheye);
    fisheye.fisheyeFov = PI;
    fisheye.fisheyeMappingFactor = 0.f;
    // The right half of a square view, hence the 16 x 32 image. In the full view the sphere is at
    // (0.75, 0.25); within the region u becomes (0.75 - 0.5) / 0.5 = 0.5 and v stays.
    CameraDef region = camera(CameraKind::Perspective);
    region.regionStart = Vec2{0.5f, 0.f};
    region.regionEnd = Vec2{1.f, 1.f};
    region.aspectRatio = 1.f;
    const Case cases[] = {
        // Each sphere covers the whole pixel at whose corner its centre lies.
        {"perspective", camera(CameraKind::Perspective), 32, 32, Pos(5, 10, 0), 1.f, {0.75f, 0.5f}},
        {"perspective, wide image",
         camera(CameraKind::Perspective, 2.f),
         64,
         32,
         Pos(0, 10, 2.5f),
         0.5f,
         {0.5f, 0.25f}},
        {"ortho", ortho, 32, 32, Pos(1, 10, 0), 0.3f, {0.75f, 0.5f}},
        {"spherical", camera(CameraKind::Spherical, 2.f), 64, 32, Pos(10, 0, 0), 3.f, {0.75f, 0.5f}},
        {"cylindrical", cylindrical, 64, 32, Pos(10, 0, 5), 1.5f, {0.75f, 0.25f}},
        {"cubemap", camera(CameraKind::Cubemap, 1.5f), 96, 64, Pos(10, 0, 0), 1.f, {1.f / 6.f, 0.25f}},
        {"fisheye", fisheye, 32, 32, Pos(10, 10, 0), 2.f, {0.75f, 0.5f}},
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
        const int x = std::min(c.width - 1, int(c.expected.x * float(c.width))),
                  y = std::min(c.height - 1, int(c.expected.y * float(c.height)));
        // Channel 3 is the coverage: nothing but the sphere is in the scene. The second check
        // reads the pixel mirrored through the image centre, (7, 15) for (24, 16) in a 32 x 32
        // image.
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
        // The focus distance counts along the view axis, so the rays of one image point must cross
        // on the plane y = 7. Solving for that y leaves only x and z to compare, each ray against
        // the one before.
        const float t = (7.f - r->origin.y) / r->dir.y;
        const Pos p = r->origin + toPos(r->dir * t);
        if (meet) {
            EXPECT_NEAR(p.x, meet->x, 1e-4f);
            EXPECT_NEAR(p.z, meet->z, 1e-4f);
        }
        meet = p;
    }
    // Without depth of field the lens sample and the aperture radius, still 0.2, must not move the
    // origin.
    def.dof = false;
    EXPECT_EQ(Camera(def).generate(0.3f, 0.6f, lenses[0], 0.5f)->origin, Pos(0, 0, 0));
}

TEST(Camera, FisheyeClampsOutsideItsFieldOfView) {
    CameraDef def = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 90.f);
    def.kind = CameraKind::Fisheye;
    def.fisheyeFov = PI;
    // (0.99, 0.99) lies 0.98 of the half width from the centre on both axes, a radius of about
    // 1.39, so there is no ray. The next point, at radius 0.998, is just inside.
    EXPECT_FALSE(Camera(def).generate(0.99f, 0.99f, {}, 0.5f)) << "corner outside the circle";
    const Optional<Ray> edge = Camera(def).generate(0.999f, 0.5f, {}, 0.5f);
    ASSERT_TRUE(edge);
    EXPECT_NEAR(edge->dir.y, 0.f, 0.01f) << "the circle's edge looks 90 degrees aside";
}

namespace {
/// Brightness-weighted mean column of the pixels in columns [x0, x1), relative to x0.
float centroidX(const Halvet::Bitmap& img, int x0, int x1) {
    double sum = 0, mx = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = img.at(x, y)[0];
            sum += v, mx += v * (x - x0);
        }
    // A black range gives -1, which lies outside the columns and so fails the callers'
    // comparisons.
    return sum > 0 ? float(mx / sum) : -1.f;
}
} // namespace

TEST(Camera, StereoShowsEachEyesViewSideBySide) {
    // A bright ball straight ahead: the left eye (left half) sees it right of its centre, the right eye
    // left of it, unless the views converge at the ball's distance.
    struct Case {
        const char* name;
        CameraKind kind;
        bool stereo;
        float separation, convergence;
        int width;
        float leftShift, rightShift; // of the ball from each half's centre, pixels
    };
    // Perspective, 40 degrees over a 32-pixel eye: a slope of 0.1 is 0.1 / tan(20 deg) * 16 pixels.
    const float persp = 0.1f / std::tan(20.f * DEG_TO_RAD) * 16.f;
    // Spherical, 360 degrees over a 64-pixel eye.
    const float sph = std::atan(0.1f) / TWO_PI * 64.f;
    // Each eye sits 1 unit from the middle and the ball is 10 away, a slope of 0.1. Convergence at
    // distance d takes off 1 / d: nothing is left for d = 10, and 0.1 - 0.05, half the shift, for
    // d = 20.
    const Case cases[] = {
        {"mono", CameraKind::Perspective, false, 2.f, 0.f, 64, 0.f, 0.f},
        {"parallel eyes", CameraKind::Perspective, true, 2.f, 0.f, 64, persp, -persp},
        {"converging on the ball", CameraKind::Perspective, true, 2.f, 10.f, 64, 0.f, 0.f},
        {"converging behind the ball", CameraKind::Perspective, true, 2.f, 20.f, 64, persp / 2.f, -persp / 2.f},
        {"panorama turns the eyes with the view", CameraKind::Spherical, true, 2.f, 0.f, 128, sph, -sph},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = makeAutoPtr<SceneDef>();
        s->settings.width = c.width;
        s->settings.height = 32;
        addSphere(*s, emitter(Rgb(1, 1, 1)), Pos(0, 10, 0), 0.5f);
        s->camera = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 40.f, float(c.width) / 32.f);
        s->camera.kind = c.kind;
        s->camera.stereo = StereoDef{c.stereo, c.separation, 0.f, c.convergence};
        PathTracer t;
        t.setScene(std::move(s));
        const Halvet::Bitmap img = render(t, 16);
        const int half = c.width / 2;
        if (!c.stereo) {
            EXPECT_NEAR(centroidX(img, 0, c.width), c.width / 2.f - 0.5f, 0.2f);
            continue;
        }
        // Columns are counted by index, so a centred ball in a 32-pixel half has its centroid at
        // 15.5, not 16.
        EXPECT_NEAR(centroidX(img, 0, half) - (half / 2.f - 0.5f), c.leftShift, 0.25f);
        EXPECT_NEAR(centroidX(img, half, c.width) - (half / 2.f - 0.5f), c.rightShift, 0.25f);
    }
}

TEST(Camera, StereoProjectionFindsThePixelThatSeesThePoint) {
    const Pos p(1.5f, 8.f, -0.7f);
    for (const float convergence : {0.f, 6.f}) {
        for (const float front : {0.f, 0.5f}) {
            CameraDef def = lookAt(Pos(0, 0, 0), Pos(0, 1, 0), 60.f, 2.f);
            def.stereo = StereoDef{true, 0.4f, front, convergence};
            const Camera cam(def);
            for (const int eye : {-1, 1}) {
                SCOPED_TRACE(testing::Message()
                             << "convergence " << convergence << ", front " << front << ", eye " << eye);
                // Round trip: project a point for one eye, then generate the ray at the position
                // found. The eye is -1 for left and 1 for right, and eyeAt must recover it from
                // the position alone.
                const Optional<Vec2> uv = cam.project(p, 0.5f, eye);
                ASSERT_TRUE(uv);
                EXPECT_EQ(cam.eyeAt(uv->x, uv->y), eye);
                const Optional<Ray> r = cam.generate(uv->x, uv->y, {0.5f, 0.5f}, 0.5f);
                ASSERT_TRUE(r);
                // The ray passes through the point.
                const Dir to = toDir(p - r->origin);
                // For a unit direction the cross product's length is the distance of the point
                // from the ray, so the tolerance scales with how far the point is.
                EXPECT_NEAR(length(cross(to, r->dir)), 0.f, 1e-3f * length(to));
                EXPECT_NEAR(r->origin.x, 0.2f * float(eye), 1e-5f);
                EXPECT_NEAR(r->origin.y, front, 1e-5f);
            }
        }
    }
}

TEST(Camera, AnimatedPlacementMovesOverTheShutter) {
    CameraData data;
    AnimatedType<Pos> origin, target;
    origin.samples = {Pos(0, -10, 0), Pos(4, -10, 0)};
    target.samples = {Pos(0, 0, 0), Pos(4, 0, 8)};
    data.createPerspective(origin, target, AnimatedType<Dir>(Dir(0, 0, 1)), AnimatedType<float>(1.f), 0);
    const Camera cam(SceneCompiler::camera(data, Pixel{8, 8}));
    // Origin and target are interpolated first and the direction is taken between them: halfway,
    // (2, 0, 4) - (2, -10, 0) = (0, 10, 4). Blending the two end directions instead would give a z
    // of about 0.33 rather than 0.37, well beyond the tolerance.
    struct Case {
        float time;
        Pos origin;
        Dir dir;
    } cases[] = {{0.f, Pos(0, -10, 0), Dir(0, 1, 0)},
                 {0.5f, Pos(2, -10, 0), normalize(Dir(0, 10, 4))},
                 {1.f, Pos(4, -10, 0), normalize(Dir(0, 10, 8))}};
    for (const Case& c : cases) {
        const Optional<Ray> r = cam.generate(0.5f, 0.5f, {0.5f, 0.5f}, c.time);
        ASSERT_TRUE(r);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(r->origin[k], c.origin[k], 1e-4f) << "time " << c.time;
            EXPECT_NEAR(r->dir[k], c.dir[k], 1e-3f) << "time " << c.time;
        }
    }
}
