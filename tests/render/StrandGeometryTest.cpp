#include <gtest/gtest.h>

#include <cmath>

#include "render/SceneGeometry.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;

namespace {

/// Two upright strands of radius 0.1: strand 0 at x = 0 (five points, z 0 to 4) and strand 1 at x = 1.
struct Strands {
    Stack<GroupDef> groups{1};
    Stack<InstanceDef> instances{1};
    SceneGeometry geometry;

    Strands() {
        MeshDef& mesh = groups[0].mesh;
        mesh.strandPoints.resize(1);
        for (int k = 0; k < 5; ++k) mesh.strandPoints[0].push_back(Vec4(0, 0, float(k), 0.1f));
        for (int k = 0; k < 2; ++k) mesh.strandPoints[0].push_back(Vec4(1, 0, float(4 * k), 0.1f));
        mesh.strands = {StrandDef{0, 5, 2, 0.25f, 0.75f, 40}, StrandDef{5, 2, 3, 0.5f, 0.5f, 41}};
        instances[0].materials.resize(1);
        geometry.build(groups, instances);
    }
};

TEST(StrandGeometry, HitsDescribeTheStrand) {
    Strands s;
    EXPECT_EQ(s.geometry.curveSegmentCount(), 5u);
    const struct {
        float z;
        float w; // along the strand: i / (n - 1) at point i, linear in the curve's parameter between
    } cases[] = {{1.f, 0.25f}, {2.5f, 0.625f}, {3.f, 0.75f}, {0.01f, 0.f}, {3.99f, 1.f}};
    for (const auto& c : cases) {
        Ray ray;
        ray.origin = Pos(0, -5, c.z);
        ray.dir = Dir(0, 1, 0);
        Hit hit;
        ASSERT_TRUE(s.geometry.intersect(ray, hit)) << c.z;
        EXPECT_EQ(hit.kind, PrimitiveKind::Curve);
        EXPECT_NEAR(hit.t, 4.9f, 1e-3f) << "the tube's surface";
        EXPECT_EQ(s.geometry.materialId(hit), 2);
        ShadePoint sp;
        s.geometry.describe(ray, hit, sp);
        EXPECT_EQ(sp.primitiveKind, PrimitiveKind::Curve);
        EXPECT_EQ(sp.primitive, 0) << "the strand, not the segment";
        const Pos uvw = mapCoords(sp, 0);
        EXPECT_NEAR(uvw.x, 0.25f, 1e-6f);
        EXPECT_NEAR(uvw.y, 0.75f, 1e-6f);
        EXPECT_NEAR(uvw.z, c.w, 0.01f) << c.z;
        EXPECT_NEAR(std::fabs(sp.dPdu[0].z), 1.f, 1e-3f) << "the tangent runs along the strand";
        EXPECT_NEAR(sp.geometryNormal.y, -1.f, 1e-2f) << "facing the ray";
        EXPECT_NEAR(sp.strandDiameter, 0.2f, 1e-4f);
    }
    // The second strand's own segment maps to it.
    Ray ray;
    ray.origin = Pos(1, -5, 1);
    ray.dir = Dir(0, 1, 0);
    Hit hit;
    ASSERT_TRUE(s.geometry.intersect(ray, hit));
    EXPECT_EQ(s.geometry.materialId(hit), 3);
    ShadePoint sp;
    s.geometry.describe(ray, hit, sp);
    EXPECT_EQ(sp.primitive, 1);
}

TEST(StrandGeometry, ARayLeavingAStrandPassesThroughIt) {
    Strands s;
    // From inside the fibre at a joint of two segments, through its far side, on towards strand 1.
    Ray ray;
    ray.origin = Pos(-0.05f, 0, 2);
    ray.dir = Dir(1, 0, 0);
    Hit hit;
    ASSERT_TRUE(s.geometry.intersect(ray, hit));
    EXPECT_NEAR(hit.t, 0.15f, 1e-2f) << "without the skip the ray meets its own strand";
    ray.skipInstance = 0;
    ray.skipStrand = 0;
    ray.skipDistance = 0.2f;
    ASSERT_TRUE(s.geometry.intersect(ray, hit));
    EXPECT_NEAR(hit.t, 0.95f, 1e-2f) << "the next strand";
    ShadePoint sp;
    s.geometry.describe(ray, hit, sp);
    EXPECT_EQ(sp.primitive, 1);
    // Only that strand of that instance is skipped, and only within the distance.
    ray.skipStrand = 1;
    ASSERT_TRUE(s.geometry.intersect(ray, hit));
    EXPECT_NEAR(hit.t, 0.15f, 1e-2f);
    ray.skipStrand = 0;
    ray.skipDistance = 0.1f;
    ASSERT_TRUE(s.geometry.intersect(ray, hit));
    EXPECT_NEAR(hit.t, 0.15f, 1e-2f);
}

} // namespace
