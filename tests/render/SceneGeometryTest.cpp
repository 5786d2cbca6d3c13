#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "render/SceneGeometry.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;

namespace {

MeshDef triangles(Stack<Pos> positions, Stack<std::array<std::uint32_t, 3>> faces) {
    MeshDef mesh;
    mesh.positions = {std::move(positions)};
    mesh.triangles = std::move(faces);
    return mesh;
}

/// A floor quad, an empty group, a tilted triangle and a wall quad, each placed once as it is, by instances in
/// another order (wall, empty, floor, triangle; the wall's without transforms); `copy` places the tilted
/// triangle a second time, 100 along x.
struct Triangles {
    Stack<GroupDef> groups{4};
    Stack<InstanceDef> instances{4};
    SceneGeometry geometry;

    explicit Triangles(bool copy) {
        groups[0].mesh =
            triangles({Pos(-2, -2, 0), Pos(2, -2, 0), Pos(2, 2, 0), Pos(-2, 2, 0)}, {{0, 1, 2}, {0, 2, 3}});
        groups[2].mesh =
            triangles({Pos(-0.7f, 0.3f, 0.2f), Pos(0.9f, -0.1f, 0.6f), Pos(0.1f, 0.8f, 1.3f)}, {{0, 1, 2}});
        groups[3].mesh = triangles({Pos(-2, 2, 0), Pos(2, 2, 0), Pos(2, 2, 3), Pos(-2, 2, 3)}, {{0, 1, 2}, {0, 2, 3}});
        const int order[] = {3, 1, 0, 2};
        for (int i = 0; i < 4; ++i) instances[std::size_t(i)].group = order[i];
        instances[0].transforms.clear();
        if (copy) {
            InstanceDef moved;
            moved.group = 2;
            moved.transforms = {AffineTm::translation(Dir(100, 0, 0))};
            instances.push_back(moved);
        }
        geometry.build(groups, instances);
    }
};

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

} // namespace

TEST(SceneGeometry, TrianglesPlacedAsTheyAreHitAsTheirInstancesWould) {
    // The scene with a copy moved away is traced through instances; without it the triangles can be held
    // directly. Rays that never reach the copy must meet the same triangles at the same bits.
    Triangles direct(false), instanced(true);
    int hits[4] = {};
    for (int i = 0; i < 400; ++i) {
        // Towards a point of the floor, the tilted triangle or the wall in turn, from around (0, -1.5, 1.5).
        float a = std::fmod(float(i) * 0.618034f, 1.f), b = std::fmod(float(i) * 0.754878f, 1.f);
        Pos to = i % 3 == 0 ? Pos(3.8f * a - 1.9f, 3.8f * b - 1.9f, 0) : Pos(3.8f * a - 1.9f, 2, 2.9f * b + 0.05f);
        if (i % 3 == 1) {
            if (a + b > 1) a = 1 - a, b = 1 - b;
            const Stack<Pos>& p = direct.groups[2].mesh.positions[0];
            to = p[0] * (1 - a - b) + p[1] * a + p[2] * b;
        }
        Ray ray;
        ray.origin = Pos(0.2f * std::sin(float(i)), -1.5f, 1.5f + 0.3f * std::cos(float(i)));
        ray.dir = toDir(to - ray.origin);
        ray.tMin = 0;
        ray.tMax = 50;
        Hit h, g;
        const bool hit = direct.geometry.intersect(ray, h);
        ASSERT_EQ(hit, instanced.geometry.intersect(ray, g)) << i;
        EXPECT_EQ(direct.geometry.occluded(ray), hit) << i;
        EXPECT_EQ(instanced.geometry.occluded(ray), hit) << i;
        if (!hit) continue;
        EXPECT_EQ(h.instance, g.instance) << i;
        EXPECT_EQ(h.kind, PrimitiveKind::Triangle) << i;
        EXPECT_EQ(h.primitive, g.primitive) << i;
        EXPECT_EQ(bits(h.t), bits(g.t)) << i;
        EXPECT_EQ(bits(h.u), bits(g.u)) << i;
        EXPECT_EQ(bits(h.v), bits(g.v)) << i;
        EXPECT_EQ(bits(h.objectNormal.x), bits(g.objectNormal.x)) << i;
        EXPECT_EQ(bits(h.objectNormal.y), bits(g.objectNormal.y)) << i;
        EXPECT_EQ(bits(h.objectNormal.z), bits(g.objectNormal.z)) << i;
        ASSERT_TRUE(h.instance >= 0 && h.instance < 4) << i;
        ++hits[h.instance];
    }
    EXPECT_GT(hits[0], 20);
    EXPECT_EQ(hits[1], 0) << "the empty group";
    EXPECT_GT(hits[2], 20);
    EXPECT_GT(hits[3], 20);
    // Each instance's hits lie on its own group's surface.
    Ray down;
    down.origin = Pos(1.5f, -1.5f, 2);
    down.dir = Dir(0, 0, -1);
    Hit floor;
    ASSERT_TRUE(direct.geometry.intersect(down, floor));
    EXPECT_EQ(floor.instance, 2);

    // The copy stands where its transform puts it.
    Ray ray;
    ray.origin = Pos(100.1f, 0.3f, 5);
    ray.dir = Dir(0, 0, -1);
    Hit hit;
    ASSERT_TRUE(instanced.geometry.intersect(ray, hit));
    EXPECT_EQ(hit.instance, 4);
    EXPECT_FALSE(direct.geometry.intersect(ray, hit));
}
