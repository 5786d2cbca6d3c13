/*
 * Probes a small scene, a two-triangle floor and a sphere, and checks what comes back against
 * values worked out by hand. One test builds a shading point by hand and sends closest-hit and
 * any-hit queries through its context, with a ray counter attached. The other traces real rays to
 * get shading points and reads the triangle data under them. The shading points refer to the
 * tracer's own scene info, so the tracer has to outlive them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/ShadePointContext.h"
#include "render/RenderFixtures.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {

// Only the address matters: a hit on the floor has to hand back this same pointer.
int nodeMarker;

/// A 2 x 2 floor at z = 0 (normal +z, node set) and a unit sphere at (0, 0, 3).
AutoPtr<SceneDef> probeScene() {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 8;
    InstanceDef& floor = addQuad(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(-1, -1, 0), Dir(2, 0, 0), Dir(0, 2, 0));
    floor.node = &nodeMarker;
    // One mask per floor triangle; they differ so that a test can tell which of the two was hit.
    s->groups[0].mesh.visibleEdges = {0x3, 0x6};
    addSphere(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(0, 0, 3), 1.f);
    s->camera = lookAt(Pos(0, -4, 2), Pos(0, 0, 0), 40.f);
    return s;
}

/// The shading point a ray finds.
ShadePoint pointAlong(const PathTracer& t, const Pos& from, const Dir& dir) {
    Render::Ray r;
    r.origin = from;
    r.dir = dir;
    Hit hit;
    // ASSERT_TRUE would not compile here, since it needs a function returning void; after a miss
    // the code carries on.
    EXPECT_TRUE(t.geometry().intersect(r, hit));
    ShadePoint sp;
    sp.scene = &t.info();
    t.geometry().describe(r, hit, sp);
    return sp;
}

} // namespace

TEST(ProbeQuery, ClosestHitReportsTheSurfaceAndCountsItsRays) {
    PathTracer t;
    t.setScene(probeScene());
    std::uint64_t rays = 0;
    ShadePoint sp;
    sp.scene = &t.info();
    sp.rays = &rays;
    const ShadePointContext ctx(sp);

    // Instances are numbered in the order probeScene adds them: floor 0, sphere 1. Distances are
    // lengths, not multiples of dir: the first row starts at z = 0.5 with a direction of length 2
    // and still expects 0.5, not 0.25.
    struct Case {
        const char* name;
        Pos origin;
        Dir dir;
        float maxDistance;
        bool hit;
        float distance;
        int instance;
    } cases[] = {
        {"floor from above", Pos(0.2f, 0.3f, 0.5f), Dir(0, 0, -2), 1.f, true, 0.5f, 0},
        {"floor from below: its own normal", Pos(0.2f, 0.3f, -0.5f), Dir(0, 0, 1), 1.f, true, 0.5f, 0},
        {"beyond the distance", Pos(0.2f, 0.3f, 0.5f), Dir(0, 0, -1), 0.4f, false, 0, -1},
        {"sphere from inside", Pos(0, 0, 3), Dir(1, 0, 0), 5.f, true, 1.f, 1},
        {"nothing there", Pos(5, 5, 5), Dir(1, 0, 0), 100.f, false, 0, -1},
    };
    for (const Case& c : cases) {
        const Optional<ProbeHit> h = ctx.probe(c.origin, c.dir, c.maxDistance);
        EXPECT_EQ(ctx.probeAny(c.origin, c.dir, c.maxDistance), c.hit) << c.name;
        ASSERT_EQ(h.has_value(), c.hit) << c.name;
        // Rows that miss stop here, so their distance and instance are never compared.
        if (!h) continue;
        EXPECT_NEAR(h->distance, c.distance, 1e-4f) << c.name;
        EXPECT_EQ(h->instance, c.instance) << c.name;
        const Pos expected = c.origin + toPos(normalize(c.dir) * c.distance);
        EXPECT_NEAR(length(toDir(h->position - expected)), 0.f, 1e-4f) << c.name;
        if (c.instance == 0) {
            EXPECT_EQ(h->node, &nodeMarker) << c.name;
            // Holds for the ray from below too: the normal isn't turned to face the ray.
            EXPECT_NEAR(h->geometryNormal.z, 1.f, 1e-5f) << c.name;
            EXPECT_NEAR(h->shadingNormal.z, 1.f, 1e-5f) << c.name;
        } else {
            EXPECT_NEAR(h->geometryNormal.x, 1.f, 1e-4f) << c.name << ": the sphere's outward normal";
        }
    }
    // Two queries per row, misses included: 5 rows give 10 rays.
    EXPECT_EQ(rays, 2u * std::size(cases));

    // Rays no query can trace are not asked, nor counted.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(ctx.probe(Pos(0, 0, 1), Dir(0, 0, 0), 10.f));
    EXPECT_FALSE(ctx.probe(Pos(0, 0, 1), Dir(0, 0, -1), nan));
    EXPECT_FALSE(ctx.probeAny(Pos(0, 0, 1), Dir(0, 0, -1), 0.f));
    EXPECT_FALSE(ctx.probeAny(Pos(nan, 0, 1), Dir(0, 0, -1), 10.f));
    EXPECT_EQ(rays, 2u * std::size(cases));
}

TEST(ProbeQuery, TriangleHitGivesWeightsCornersAndShownEdges) {
    PathTracer t;
    t.setScene(probeScene());
    // (0.5, -0.5) lies in the first triangle (corners (-1,-1), (1,-1), (1,1)), (-0.5, 0.5) in the second.
    const ShadePoint first = pointAlong(t, Pos(0.5f, -0.5f, 1), Dir(0, 0, -1));
    const Optional<TriangleHit> a = ShadePointContext(first).triangleHit();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->visibleEdges, 0x3);
    Pos p;
    float sum = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        // Weights pair with corners by index. At (0.5, -0.5) they are 0.25, 0.5 and 0.25, giving x
        // = -0.25 + 0.5 + 0.25 = 0.5.
        p = p + a->corners[k] * a->weights[k];
        sum += a->weights[k];
    }
    EXPECT_NEAR(sum, 1.f, 1e-5f);
    EXPECT_NEAR(p.x, 0.5f, 1e-5f);
    EXPECT_NEAR(p.y, -0.5f, 1e-5f);
    EXPECT_EQ(a->corners[1], Pos(1, -1, 0));

    const ShadePoint second = pointAlong(t, Pos(-0.5f, 0.5f, 1), Dir(0, 0, -1));
    EXPECT_EQ(ShadePointContext(second).triangleHit()->visibleEdges, 0x6);

    // Off triangles: nothing.
    const ShadePoint onSphere = pointAlong(t, Pos(0, 0, 6), Dir(0, 0, -1));
    // The ray from z = 6 meets the sphere at z = 4, before the floor.
    EXPECT_FALSE(ShadePointContext(onSphere).triangleHit());
    ShadePoint env = first;
    // The rest still describes a triangle hit, so the kind alone must rule it out.
    env.hitKind = HitKind::Environment;
    EXPECT_FALSE(ShadePointContext(env).triangleHit());
}
