#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "Brivel/Image.h"
#include "support/ProgramRender.h"

using halvet_test::TempDir;

namespace {

constexpr int SIZE = 128;
const float HALF_FOV = 0.4f;

/// A unit cube around the origin, faces wound counter-clockwise seen from outside.
const char* const CUBE_OBJ = "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
                             "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
                             "vn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 0 1 0\nvn -1 0 0\nvn 1 0 0\nusemtl 0\n"
                             "f 1//1 4//1 3//1 2//1\nf 5//2 6//2 7//2 8//2\nf 1//3 2//3 6//3 5//3\n"
                             "f 4//4 8//4 7//4 3//4\nf 1//5 5//5 8//5 4//5\nf 2//6 3//6 7//6 6//6\n";
/// A 4 x 4 floor at z = 0 facing up.
const char* const FLOOR_OBJ = "v -2 -2 0\nv 2 -2 0\nv 2 2 0\nv -2 2 0\nvn 0 0 1\nusemtl 0\nf 1//1 2//1 3//1 4//1\n";

void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

Brivel::Bitmap render(const TempDir& dir, const std::string& materials, const std::string& body) {
    write(dir / "small.conf", "image.width = " + std::to_string(SIZE) + "\nimage.height = " + std::to_string(SIZE) +
                                  "\nprogressive.passLimit = 4\n");
    write(dir / "mats.xml", "<mtlLib>" + materials + "</mtlLib>");
    write(dir / "cube.obj", CUBE_OBJ);
    write(dir / "floor.obj", FLOOR_OBJ);
    write(dir / "scene.scn",
          "<scene>\n<confFile>small.conf</confFile>\n<mtlLib>mats.xml</mtlLib>\n" + body + "</scene>");
    return halvet_test::renderProgramScene(dir);
}

/// Mean red of a 3 x 3 block.
float at(const Brivel::Bitmap& b, int x, int y) {
    float v = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) v += b.at(x + dx, y + dy)[0] / 9.f;
    return v;
}

// ---- ambient occlusion: a floor that shows its occlusion as emission, under a unit box -----------------------

std::string aoFloor(const std::string& settings) {
    return "<materialDefinition name='floor'><material class='native'><diffuse>0</diffuse><emission><color><map "
           "class='ao'>" +
           settings +
           "</map></color></emission></material></materialDefinition>"
           "<materialDefinition name='box'><material "
           "class='native'><diffuse>0</diffuse></material></materialDefinition>";
}

/// Looking straight down from z = 8 on the floor with the box on it.
const std::string AO_SCENE = "<camera class='perspective'><fov>45.8366</fov><origin>0 0 8</origin><target>0 0 "
                             "0</target><roll>0 1 0</roll></camera>\n"
                             "<geometryGroup><object class='file'>floor.obj</object><instance><transform "
                             "name='floorNode'>1 0 0 0 0 1 0 0 0 0 1 0</transform>"
                             "<material class='reference'>floor</material></instance></geometryGroup>\n"
                             "<geometryGroup><object class='file'>cube.obj</object><instance><transform "
                             "name='boxNode'>1 0 0 0 0 1 0 0 0 0 1 0.5</transform>"
                             "<material class='reference'>box</material></instance></geometryGroup>\n";

/// Mean over the floor's points at a distance from the centre along both axes, both ways (the image's
/// orientation does not matter).
float ring(const Brivel::Bitmap& b, float d) {
    const float perUnit = float(SIZE) / 2.f / (8.f * std::tan(HALF_FOV));
    const int o = int(std::lround(d * perUnit)), c = SIZE / 2;
    return (at(b, c + o, c) + at(b, c - o, c) + at(b, c, c + o) + at(b, c, c - o)) / 4.f;
}

// ---- round edges: the front face of a cube lit from the front right by the sun -------------------------------

std::string cubeMaterial(const std::string& bump) {
    return "<materialDefinition name='cube'><material class='native'><diffuse>0.8</diffuse>" + bump +
           "</material></materialDefinition>";
}

/// The cube at y = 4, its front face (y = 3.5) seen square on from the origin.
const std::string CUBE_SCENE =
    "<camera class='perspective'><fov>45.8366</fov><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 "
    "1</roll></camera>\n"
    "<sun><dirTo>1 -1 0</dirTo><colorMode>constantWhite</colorMode></sun>\n"
    "<geometryGroup><object class='file'>cube.obj</object><instance><transform>1 0 0 0 0 1 0 4 0 0 1 0</transform>"
    "<material class='reference'>cube</material></instance></geometryGroup>\n";

/// Brightness across the front face's middle row at x (scene units from its centre).
float across(const Brivel::Bitmap& b, float x) {
    const float perUnit = float(SIZE) / 2.f / (3.5f * std::tan(HALF_FOV));
    return at(b, SIZE / 2 + int(std::lround(x * perUnit)), SIZE / 2);
}

} // namespace

TEST(ProbeMapsRender, AmbientOcclusionDarkensTheFloorAtTheBoxsFoot) {
    struct Case {
        const char* name;
        std::string settings;
        bool darkens;
    } cases[] = {
        {"within 1", "<maxDistance>1</maxDistance>", true},
        {"within 0.01: uniform", "<maxDistance>0.01</maxDistance>", false},
        {"box excluded", "<maxDistance>1</maxDistance><includeExclude><excluded>boxNode</excluded></includeExclude>",
         false},
        {"only the floor itself", "<maxDistance>1</maxDistance><excludeMode>Same</excludeMode>", false},
        {"only the box included",
         "<maxDistance>1</maxDistance><includeExclude><included>boxNode</included></includeExclude>", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const Brivel::Bitmap image = render(dir, aoFloor(c.settings), AO_SCENE);
        ASSERT_EQ(image.width, SIZE) << c.name;
        const float foot = ring(image, 0.7f), far = ring(image, 1.7f);
        EXPECT_NEAR(far, 1.f, 0.05f) << c.name;
        if (c.darkens) {
            EXPECT_LT(foot, far - 0.2f) << c.name;
        } else {
            EXPECT_NEAR(foot, far, 0.03f) << c.name;
        }
    }
}

TEST(ProbeMapsRender, RoundEdgesBandAcrossEachEdge) {
    TempDir hardDir, roundDir, zeroDir;
    const Brivel::Bitmap hard = render(hardDir, cubeMaterial(""), CUBE_SCENE);
    const Brivel::Bitmap round = render(
        roundDir,
        cubeMaterial("<bump><map class='roundEdges'><maxRadius>0.2</maxRadius><samples>16</samples></map></bump>"),
        CUBE_SCENE);
    const Brivel::Bitmap zero = render(
        zeroDir, cubeMaterial("<bump><map class='roundEdges'><maxRadius>0</maxRadius></map></bump>"), CUBE_SCENE);
    ASSERT_EQ(hard.width, SIZE);
    ASSERT_EQ(round.width, SIZE);
    ASSERT_EQ(zero.width, SIZE);
    EXPECT_EQ(zero.pixels, hard.pixels) << "radius 0 is no bump";

    const float centre = across(hard, 0);
    ASSERT_GT(centre, 0.05f);
    // Without rounding the face is even up to its edges.
    for (const float x : {-0.42f, -0.2f, 0.2f, 0.42f})
        EXPECT_NEAR(across(hard, x), centre, 0.02f * centre + 0.005f) << x;
    // With it, the normal turns towards the sun near the right edge and away from it near the left,
    // within about the radius; further in the face stays as it was.
    EXPECT_GT(across(round, 0.42f), centre * 1.1f);
    EXPECT_LT(across(round, -0.42f), centre * 0.9f);
    for (const float x : {-0.2f, 0.f, 0.2f}) EXPECT_NEAR(across(round, x), centre, 0.03f * centre + 0.005f) << x;
}

// A wire map as the emission of a 2 x 2 OBJ quad seen square on: its borders drawn, the diagonal it was split
// along only with allEdges, dots at its corners; nothing brighter than the brightest input.
TEST(ProbeMapsRender, WireDrawsTheQuadsEdges) {
    const std::string quad = "v -1 4 -1\nv 1 4 -1\nv 1 4 1\nv -1 4 1\nvn 0 -1 0\nusemtl 0\nf 1//1 2//1 3//1 4//1\n";
    auto run = [&](const std::string& settings) {
        TempDir dir;
        write(dir / "quad.obj", quad);
        return render(dir,
                      "<materialDefinition name='w'><material class='native'><diffuse>0</diffuse><emission><color><map "
                      "class='wire'>"
                      "<base>0.1 0.1 0.1</base><edge>1 1 1</edge><edgeWidth>6</edgeWidth>" +
                          settings + "</map></color></emission></material></materialDefinition>",
                      "<camera class='perspective'><fov>45.8366</fov><origin>0 0 0</origin><target>0 1 "
                      "0</target><roll>0 0 1</roll>"
                      "</camera>\n<geometryGroup><object class='file'>quad.obj</object><instance><transform>1 0 0 0 0 "
                      "1 0 0 0 0 1 0"
                      "</transform><material class='reference'>w</material></instance></geometryGroup>\n");
    };
    const float perUnit = float(SIZE) / 2.f / (4.f * std::tan(HALF_FOV));
    auto value = [&](const Brivel::Bitmap& b, float x, float z) {
        return b.at(SIZE / 2 + int(std::lround(x * perUnit)), SIZE / 2 - int(std::lround(z * perUnit)));
    };
    const Brivel::Bitmap borders = run("");
    const Brivel::Bitmap all = run("<allEdges>true</allEdges>");
    const Brivel::Bitmap dots = run("<vertex>1 0 0</vertex><vertexWidth>12</vertexWidth>");
    ASSERT_EQ(borders.width, SIZE);
    ASSERT_EQ(all.width, SIZE);
    ASSERT_EQ(dots.width, SIZE);
    // The split runs from corner (-1, -1) to (1, 1).
    for (const auto& [x, z] :
         {std::pair{-0.95f, 0.3f}, std::pair{0.95f, -0.4f}, std::pair{0.2f, 0.95f}, std::pair{-0.5f, -0.95f}}) {
        EXPECT_GT(value(borders, x, z)[0], 0.9f) << x << ", " << z;
        EXPECT_GT(value(all, x, z)[0], 0.9f) << x << ", " << z;
    }
    EXPECT_NEAR(value(borders, 0.5f, 0.5f)[0], 0.1f, 0.01f) << "the diagonal is hidden";
    EXPECT_GT(value(all, 0.5f, 0.5f)[0], 0.9f);
    EXPECT_NEAR(value(all, 0.5f, -0.5f)[0], 0.1f, 0.01f);
    const float* corner = value(dots, 0.95f, 0.95f);
    EXPECT_GT(corner[0], 0.9f);
    EXPECT_LT(corner[1], 0.1f) << "the dot lies over the line";
    EXPECT_GT(value(dots, 0.95f, 0.f)[1], 0.9f) << "the edge away from the corner";
    for (const Brivel::Bitmap* b : {&borders, &all, &dots})
        for (std::size_t i = 0; i < b->pixels.size(); i += 4)
            for (std::size_t k = 0; k < 3; ++k) ASSERT_LE(b->pixels[i + k], 1.f + 1e-4f);
}
