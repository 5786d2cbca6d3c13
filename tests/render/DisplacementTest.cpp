/*
 * Checks what displacement maps do to geometry, mainly by dropping vertical rays onto a displaced
 * plane and comparing the hit height with a value worked out by hand. Most tests build a scene,
 * hand it to a PathTracer through setScene and only then query its geometry. The budget test calls
 * displaceMesh on a bare mesh instead. Two tests go through files and XML, so that reading and
 * SceneCompiler are covered along with the displacement itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "HalvetCore/MeshFile.h"
#include "render/ShadePointContext.h"
#include "render/Displacement.h"
#include "render/RenderFixtures.h"
#include "render/SceneCompiler.h"
#include "support/SceneFixture.h"
#include "support/TestImages.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace Brivel::Halvet::Render;
using namespace Brivel::Halvet::Render::Fixtures;

namespace {

// Minus infinity lies below any finite height, so raising a surface to this level changes nothing.
constexpr float NO_WATER = -std::numeric_limits<float>::infinity();

/// A displacement value from the map coordinates (or a constant), alpha 1.
class ValueTexture final : public ITexture {
public:
    explicit ValueTexture(Function<float(const Pos&)> f) : mF(std::move(f)) {}
    Vec4 color(const ShadePoint& sp) const override {
        // color and mono evaluate the same function on map channel 0, so the height is the same
        // whichever of them the displacement reads.
        const float v = mF(mapCoords(sp, 0));
        return Vec4(v, v, v, 1.f);
    }
    Vec2 mono(const ShadePoint& sp) const override { return Vec2{mF(mapCoords(sp, 0)), 1.f}; }

private:
    Function<float(const Pos&)> mF;
};

// Ignores the coordinates, so the whole surface moves by one amount and a single expected height
// holds at any point.
SharedPtr<const ITexture> constant(float v) {
    return makeSharedPtr<ValueTexture>([v](const Pos&) { return v; });
}

DisplacementDef displacement(SharedPtr<const ITexture> map, float min, float max, float water = NO_WATER) {
    DisplacementDef d;
    d.map = std::move(map);
    d.min = min;
    d.max = max;
    d.waterLevel = water;
    return d;
}

/// A 2 x 2 floor quad at z = 0 (map coordinates 0..1), seen by nothing in particular.
AutoPtr<SceneDef> floorScene(Stack<DisplacementDef> entries) {
    auto s = makeAutoPtr<SceneDef>();
    s->settings.width = s->settings.height = 16;
    // The edges span 2 units from (-1, -1), so u = (x + 1) / 2 and v = (y + 1) / 2. Their cross
    // product points along +z, which makes a positive displacement raise the floor.
    addQuad(*s, diffuse(Rgb(0.5f, 0.5f, 0.5f)), Pos(-1, -1, 0), Dir(2, 0, 0), Dir(0, 2, 0));
    s->groups[0].displacement = std::move(entries);
    s->camera = lookAt(Pos(0, -4, 2), Pos(0, 0, 0), 40.f);
    return s;
}

/// Height of the surface under (x, y), from a ray straight down; NaN when it misses.
float heightAt(const PathTracer& t, float x, float y) {
    // The direction has unit length, so hit.t is a distance and the height is 5 - t: a hit at t =
    // 4.5 means 0.5. A NaN from a miss fails any EXPECT_NEAR, so callers need no separate hit
    // check.
    Render::Ray r;
    r.origin = Pos(x, y, 5);
    r.dir = Dir(0, 0, -1);
    r.tMax = 100;
    Hit hit;
    return t.geometry().intersect(r, hit) ? 5.f - hit.t : std::numeric_limits<float>::quiet_NaN();
}

} // namespace

TEST(Displacement, MapMovesTheSurfaceBetweenMinAndMaxAboveTheWaterLevel) {
    // The expected height is min + value * (max - min), then raised to water if it is lower.
    // Halfway between -0.2 and 0.6 gives -0.2 + 0.5 * 0.8 = 0.2.
    struct Case {
        const char* name;
        float value, min, max, water, height;
    } cases[] = {
        {"value 1 moves by max", 1.f, 0.f, 0.5f, NO_WATER, 0.5f},
        {"value 0 moves by min", 0.f, -0.3f, 0.5f, NO_WATER, -0.3f},
        {"halfway between", 0.5f, -0.2f, 0.6f, NO_WATER, 0.2f},
        {"below the water level: raised to it", 0.f, 0.f, 1.f, 0.3f, 0.3f},
        {"above the water level: as the map says", 0.8f, 0.f, 1.f, 0.3f, 0.8f},
        {"a value that is no number moves by min", std::nanf(""), 0.1f, 1.f, NO_WATER, 0.1f},
    };
    for (const Case& c : cases) {
        PathTracer t;
        t.setScene(floorScene({displacement(constant(c.value), c.min, c.max, c.water)}));
        // The quad's diagonal runs along y = x. The first two points lie above it and the third
        // below, so both triangles are probed.
        for (const Vec2 at : {Vec2{0.3f, 0.4f}, Vec2{-0.7f, 0.6f}, Vec2{0.9f, -0.9f}})
            EXPECT_NEAR(heightAt(t, at.x, at.y), c.height, 1e-4f) << c.name;
    }
    // The list has an entry here, but its map is null. Two triangles in the result show that
    // subdivision was skipped too, not just the movement.
    PathTracer flat;
    flat.setScene(floorScene({DisplacementDef{}}));
    EXPECT_EQ(flat.geometry().triangleCount(), 2u) << "an entry without a map leaves the triangles as they are";
    EXPECT_NEAR(heightAt(flat, 0.3f, 0.4f), 0.f, 1e-5f);
}

TEST(Displacement, MapVariesTheHeightAcrossTheSurfaceWithoutTearingIt) {
    // A wave along u, with shared edges and with triangles displaced on their own.
    auto wave = makeSharedPtr<ValueTexture>([](const Pos& uv) { return 0.5f + 0.5f * std::sin(uv.x * 12.f); });
    for (const bool continuous : {true, false}) {
        DisplacementDef d = displacement(wave, 0.f, 0.2f);
        // Both modes must meet the same formula below: the floor is flat, so its two triangles
        // move in the same direction and agree along their common edge.
        d.keepContinuity = continuous;
        PathTracer t;
        t.setScene(floorScene({d}));
        EXPECT_GT(t.geometry().triangleCount(), 1000u) << "the quad is subdivided";
        int misses = 0;
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 40; ++j) {
                // Both coordinates run from -0.95 to 0.95 in the same steps, so the rays with i ==
                // j land exactly on the diagonal, where a crack would show. The margin of 0.05
                // keeps rays off the outer border.
                const float x = -0.95f + 1.9f * float(i) / 39.f, y = -0.95f + 1.9f * float(j) / 39.f;
                const float h = heightAt(t, x, y);
                // Misses are counted and left out of the height check, so a torn surface is
                // reported once per mode and not once per ray.
                if (std::isnan(h)) {
                    ++misses;
                    continue;
                }
                const float u = (x + 1.f) * 0.5f;
                // With min 0 and max 0.2 the map value 0.5 + 0.5 sin(12u) becomes 0.1 + 0.1
                // sin(12u). The tolerance leaves room for flat pieces standing in for a curved
                // wave.
                EXPECT_NEAR(h, 0.1f + 0.1f * std::sin(u * 12.f), 0.01f)
                    << "continuous " << continuous << " at " << x << ", " << y;
            }
        EXPECT_EQ(misses, 0) << "continuous " << continuous << ": the quad's diagonal does not open";
    }
}

TEST(Displacement, EachMaterialIdUsesItsEntryAndIdsPastTheListTheLast) {
    auto s = floorScene({DisplacementDef{}, displacement(constant(1.f), 0.f, 0.25f)});
    // The quad's two triangles: (0, 1, 2) holds the corner (1, -1), (0, 2, 3) the corner (-1, 1).
    auto run = [&](Stack<int> ids) {
        // The list is copied out of s on each call, because setScene takes ownership of the scene
        // it receives and run is called twice.
        auto scene = floorScene(s->groups[0].displacement);
        scene->groups[0].mesh.materialIds = std::move(ids);
        PathTracer t;
        t.setScene(std::move(scene));
        // Element 0 belongs to the first triangle and element 1 to the second. Both points are far
        // from the diagonal, where the flat and the raised triangle meet.
        return std::array<float, 2>{heightAt(t, 0.8f, -0.8f), heightAt(t, -0.8f, 0.8f)};
    };
    const auto a = run({0, 1});
    EXPECT_NEAR(a[0], 0.f, 1e-5f) << "material 0 does not displace";
    EXPECT_NEAR(a[1], 0.25f, 1e-4f);
    // The list has two entries, so id 5 falls back to index 1. The raised side is now the first
    // triangle, which also shows that the result follows the ids and not the triangle order.
    const auto b = run({5, 0});
    EXPECT_NEAR(b[0], 0.25f, 1e-4f) << "id 5 uses the last entry";
    EXPECT_NEAR(b[1], 0.f, 1e-5f);
}

TEST(Displacement, SubdivisionStaysWithinItsBudget) {
    MeshDef mesh;
    Stack<Pos> p;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) p.push_back(Pos(float(i), float(j), 0));
    mesh.positions = {p};
    for (std::uint32_t i = 0; i < 40; ++i)
        for (std::uint32_t j = 0; j < 40; ++j) {
            // Vertices are stored with 41 per step of i, so a is the corner (i, j), a + 41 is (i +
            // 1, j) and a + 1 is (i, j + 1). For i = 1, j = 2 the cell uses 43, 84, 85 and 44. The
            // 40 x 40 cells give 3200 triangles.
            const std::uint32_t a = i * 41 + j;
            mesh.triangles.push_back({a, a + 41, a + 42});
            mesh.triangles.push_back({a, a + 42, a + 1});
        }
    displaceMesh(mesh, {displacement(constant(1.f), 0.f, 1.f)}, 20000);
    // Without this lower bound, a displaceMesh that never split anything would pass the budget
    // check.
    EXPECT_GT(mesh.triangles.size(), 3200u);
    EXPECT_LE(mesh.triangles.size(), 20000u);
    EXPECT_EQ(mesh.primitiveIds.size(), mesh.triangles.size());
    EXPECT_EQ(mesh.primitiveIds.back(), 3199) << "pieces keep the id of the triangle they come from";
}

// The whole road: an HGeo plane in a scene whose material displaces it with a texture.
TEST(Displacement, SceneMaterialDisplacesItsHgeoGeometryInTheImage) {
    halvet_test::SceneRun run;
    Io::Hgeo::Sample plane;
    plane.positions = {Pos(-1, -1, 0), Pos(1, -1, 0), Pos(1, 1, 0), Pos(-1, 1, 0)};
    plane.normals = {Dir(0, 0, 1)};
    plane.mapCoords = {Float3{0, 0, 0}, Float3{1, 0, 0}, Float3{1, 1, 0}, Float3{0, 1, 0}};
    // Each record lists position, normal and map coordinate indices, then the material id. All
    // corners use normal 0, the only one stored.
    plane.triangles = {TriangleRecord{{0, 1, 2}, {0, 0, 0}, {0, 1, 2}, 0},
                       TriangleRecord{{0, 2, 3}, {0, 0, 0}, {0, 2, 3}, 0}};
    run.write("plane.hgeo", Io::Hgeo::write({plane}));
    // Black on the left half, white on the right.
    halvet_test::writeTestImage<std::uint8_t>(run.dir / "height.png", 2, 1, 1, {0, 255});
    auto scene = [](const std::string& displacementXml) {
        return "<scene><camera class='perspective'><origin>-4 0 0.2</origin><target>0 0 0.2</target><roll>0 0 "
               "1</roll></camera><geometryGroup><object class='file'>plane.hgeo</object><instance>"
               "<transform>1 0 0 0 0 1 0 0 0 0 1 0</transform>"
               "<material class='native'><diffuse>0.5</diffuse>" +
               displacementXml + "</material></instance></geometryGroup></scene>";
    };
    // Nearest keeps each half of the plane at one height: x = -0.5 has u = 0.25 and reads the
    // black texel, x = 0.5 has u = 0.75 and reads the white one.
    const std::string map =
        "<map><map "
        "class='texture'><image>height.png</image><interpolation>Nearest</interpolation><gamma>1</gamma></map></map>";
    ASSERT_EQ(run.read(scene("<displacement>" + map +
                             "<min>-0.1</min><max>0.4</max><waterLevel>0</waterLevel></displacement>")),
              "")
        << run.logger->allMessages();
    run.core().frameBuffer().setResolution(Pixel{16, 16}, Pixel{0, 0}, Pixel{16, 16});
    SceneCompiler compiler;
    AutoPtr<SceneDef> def = compiler.compile(run.core());
    // Replaces the camera from the XML with a level one at height 0.2, between the low half at 0
    // and the high half at 0.4. Its central ray passes over the low half and meets the raised one.
    def->camera = lookAt(Pos(-4, 0, 0.2f), Pos(0, 0, 0.2f), 30.f);
    // A constant environment of 1 gives the brightness check below a known background to differ
    // from.
    def->environments.push_back(EnvironmentDef{0, Param(1.f)});
    PathTracer t;
    t.setScene(std::move(def));
    EXPECT_NEAR(heightAt(t, -0.5f, 0.f), 0.f, 1e-4f) << "the black half: -0.1, raised to the water level";
    EXPECT_NEAR(heightAt(t, 0.5f, 0.f), 0.4f, 1e-4f) << "the white half: max";
    // Seen edge-on from the side at height 0.2, the flat plane would hide nothing; the raised half does.
    const Bitmap img = render(t, 1);
    EXPECT_EQ(img.at(8, 8)[3], 1.f) << "the raised half fills the middle of the view";
    EXPECT_LT(pixel(img, 8, 8).x, 0.9f);
    // Row 0 is the top of the image. Its rays climb about 0.25 per unit, so after 4 units they are
    // near height 1.2, well above the raised half.
    EXPECT_EQ(img.at(8, 0)[3], 0.f) << "above it, the environment";
}

// Two instances of one HGeo object whose materials displace it differently get a geometry each.
TEST(Displacement, InstancesWithDifferentDisplacementEachShowTheirOwn) {
    halvet_test::SceneRun run;
    Io::Hgeo::Sample plane;
    plane.positions = {Pos(-1, -1, 0), Pos(1, -1, 0), Pos(1, 1, 0), Pos(-1, 1, 0)};
    plane.normals = {Dir(0, 0, 1)};
    plane.mapCoords = {Float3{0, 0, 0}, Float3{1, 0, 0}, Float3{1, 1, 0}, Float3{0, 1, 0}};
    plane.triangles = {TriangleRecord{{0, 1, 2}, {0, 0, 0}, {0, 1, 2}, 0},
                       TriangleRecord{{0, 2, 3}, {0, 0, 0}, {0, 2, 3}, 0}};
    run.write("plane.hgeo", Io::Hgeo::write({plane}));
    // A single white texel reads 1 everywhere, so each instance's height equals its max.
    halvet_test::writeTestImage<std::uint8_t>(run.dir / "white.png", 1, 1, 1, {255});
    // One named map, so that equal settings compare equal.
    run.write("maps.xml",
              "<mtlLib><mapDefinition name='white'><map class='texture'><image>white.png</image><gamma>1</gamma></map>"
              "</mapDefinition></mtlLib>");
    auto material = [](const std::string& max) {
        return "<material class='native'><diffuse>0.5</diffuse><displacement><map><map "
               "class='reference'>white</map></map>"
               "<min>0</min><max>" +
               max + "</max></displacement></material>";
    };
    // The fourth number of each transform moves the plane along x, to -2, 2 and 6. The planes are
    // 2 wide and do not overlap, so a vertical ray at each centre can meet only one instance.
    const std::string scene = "<scene><mtlLib>maps.xml</mtlLib><camera class='perspective'><origin>0 -5 "
                              "3</origin><target>0 0 0</target><roll>0 0 1</roll></camera>"
                              "<geometryGroup><object class='file'>plane.hgeo</object>"
                              "<instance><transform>1 0 0 -2 0 1 0 0 0 0 1 0</transform>" +
                              material("0.5") +
                              "</instance>"
                              "<instance><transform>1 0 0 2 0 1 0 0 0 0 1 0</transform>" +
                              material("0.1") +
                              "</instance>"
                              "<instance><transform>1 0 0 6 0 1 0 0 0 0 1 0</transform>" +
                              material("0.5") +
                              "</instance>"
                              "</geometryGroup></scene>";
    ASSERT_EQ(run.read(scene), "") << run.logger->allMessages();
    SceneCompiler compiler;
    AutoPtr<SceneDef> def = compiler.compile(run.core());
    // Three instances give two groups: the first and third both use max 0.5, the second has 0.1.
    EXPECT_EQ(def->groups.size(), 2u) << "the instances with equal settings share one geometry";
    PathTracer t;
    t.setScene(std::move(def));
    EXPECT_NEAR(heightAt(t, -2.f, 0.f), 0.5f, 1e-4f);
    EXPECT_NEAR(heightAt(t, 2.f, 0.f), 0.1f, 1e-4f);
    // The third instance shares the first one's geometry but must still appear at its own place.
    EXPECT_NEAR(heightAt(t, 6.f, 0.f), 0.5f, 1e-4f);
}

TEST(Displacement, PiecesReportTheTriangleTheyCameFromToWireQueries) {
    auto s = floorScene({displacement(constant(1.f), 0.f, 0.25f)});
    // One mask per source triangle. They differ, so the mask reported below tells which triangle
    // was found.
    s->groups[0].mesh.visibleEdges = {0x3, 0x6};
    PathTracer t;
    t.setScene(std::move(s));
    ASSERT_GT(t.geometry().triangleCount(), 2u);
    // (0.5, -0.5) lies in the first source triangle, corners (-1,-1), (1,-1), (1,1), lifted by 0.25.
    Render::Ray r;
    r.origin = Pos(0.5f, -0.5f, 5);
    r.dir = Dir(0, 0, -1);
    Hit hit;
    ASSERT_TRUE(t.geometry().intersect(r, hit));
    ShadePoint sp;
    sp.scene = &t.info();
    t.geometry().describe(r, hit, sp);
    const Optional<TriangleHit> tri = ShadePointContext(sp).triangleHit();
    ASSERT_TRUE(tri);
    EXPECT_EQ(tri->visibleEdges, 0x3);
    // The corners come back at z = 0, as in the source mesh, although the surface that was hit
    // lies at 0.25.
    EXPECT_EQ(tri->corners[0], Pos(-1, -1, 0));
    EXPECT_EQ(tri->corners[1], Pos(1, -1, 0));
    // The weights refer to the source triangle, not to the small piece: 0.25 * (-1, -1) + 0.5 *
    // (1, -1) + 0.25 * (1, 1) = (0.5, -0.5).
    EXPECT_NEAR(tri->weights[0], 0.25f, 1e-4f);
    EXPECT_NEAR(tri->weights[1], 0.5f, 1e-4f);
    EXPECT_NEAR(tri->weights[2], 0.25f, 1e-4f);
}
