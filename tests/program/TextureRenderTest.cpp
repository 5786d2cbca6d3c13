#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "Brivel/Image.h"
#include "support/Process.h"
#include "support/TestImages.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

const char* const CONF = "image.width = 64\nimage.height = 64\nprogressive.passLimit = 4\n";
/// At the origin looking along +y with z up, 0.8 radians wide.
const char* const CAMERA = "<camera class='perspective'><fov>45.8366</fov><origin>0 0 0</origin><target>0 1 "
                           "0</target><roll>0 0 1</roll></camera>\n";
constexpr float HALF_FOV = 0.4f;

/// A 2 x 2 plane at y = 4 facing the camera, u along +x and v along +z, (0, 0) at its lower left corner.
const char* const PLANE_OBJ =
    "v -1 4 -1\nv 1 4 -1\nv 1 4 1\nv -1 4 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 -1 0\nusemtl 0\n"
    "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n";

void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

/// Renders dir/scene.scn into dir/out.exr (linear values).
Brivel::Bitmap render(const TempDir& dir) {
    write(dir / "small.conf", CONF);
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    const auto r = runProcess(HALVET_PROGRAM, {(dir / "scene.scn").string(), "-silent", "-oR", "out.exr"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (r.exitCode != 0) return {};
    return Brivel::loadImage(Brivel::Io::Path(Brivel::String((dir / "out.exr").string())));
}

} // namespace

// A 4 x 4 checker image on a white-lit plane: the rendered cells alternate where the texture's texels lie.
TEST(TextureRender, CheckerTextureOnAPlane) {
    TempDir dir;
    halvet_test::writeTestImage(dir / "mats/checker.png", 4, 4, 1, halvet_test::checkerSamples(4, 4));
    write(dir / "mats/mats.xml",
          "<mtlLib><materialDefinition name='checker'><material class='native'><diffuse><map class='texture'>"
          "<image>checker.png</image><interpolation>Nearest</interpolation></map></diffuse></material>"
          "</materialDefinition></mtlLib>");
    write(dir / "plane.obj", PLANE_OBJ);
    write(dir / "scene.scn",
          std::string("<scene>\n<confFile>small.conf</confFile>\n<mtlLib>mats/mats.xml</mtlLib>\n") + CAMERA +
              "<environment>1 1 1</environment>\n<geometryGroup><object class='file'>plane.obj</object><instance>"
              "<transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='reference'>checker</material>"
              "</instance></geometryGroup>\n</scene>");
    const Brivel::Bitmap image = render(dir);
    ASSERT_EQ(image.width, 64);
    // At the plane's distance half the image spans 4 tan(0.4); cell (i, j) from the top left has its centre at
    // x = -0.75 + 0.5 i, z = 0.75 - 0.5 j.
    const float pixelsPerUnit = 32.f / (4.f * std::tan(HALF_FOV));
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const int px = int(32.f + (-0.75f + 0.5f * float(i)) * pixelsPerUnit);
            const int py = int(32.f - (0.75f - 0.5f * float(j)) * pixelsPerUnit);
            // A 5 x 5 block inside the cell: a few passes leave single pixels noisy.
            float v = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) v += image.at(px + dx, py + dy)[0] / 25.f;
            if ((i + j) % 2 == 0)
                EXPECT_GT(v, 0.8f) << "cell " << i << "," << j;
            else
                EXPECT_LT(v, 0.05f) << "cell " << i << "," << j;
        }
    // Outside the plane the white environment shows.
    EXPECT_GT(image.at(1, 1)[0], 0.9f);
}

// A scene lit only by an HDR environment image: the background and a white plane show the image's colour.
TEST(TextureRender, HdrEnvironmentLightsTheScene) {
    TempDir dir;
    halvet_test::writeTestImage(dir / "env/sky.hdr", 8, 4, 3, [] {
        std::vector<float> v;
        for (int i = 0; i < 32; ++i) v.insert(v.end(), {0.2f, 0.5f, 0.8f});
        return v;
    }());
    write(dir / "plane.obj", PLANE_OBJ);
    write(dir / "scene.scn",
          std::string("<scene>\n<confFile>small.conf</confFile>\n") + CAMERA +
              "<environment><map class='texture'><image>env/sky.hdr</image></map></environment>\n"
              "<geometryGroup><object class='file'>plane.obj</object><instance>"
              "<transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='native'><diffuse>1</diffuse></material>"
              "</instance></geometryGroup>\n</scene>");
    const Brivel::Bitmap image = render(dir);
    ASSERT_EQ(image.width, 64);
    // A corner and the centre, each the mean of 3 x 3 pixels of a 4-pass render.
    for (const auto& [x0, y0] : {std::pair{1, 1}, std::pair{31, 31}}) {
        float p[3] = {0, 0, 0};
        for (int y = y0; y < y0 + 3; ++y)
            for (int x = x0; x < x0 + 3; ++x)
                for (int k = 0; k < 3; ++k) p[k] += image.at(x, y)[k] / 9.f;
        EXPECT_NEAR(p[0], 0.2f, 0.05f) << x0 << "," << y0;
        EXPECT_NEAR(p[1], 0.5f, 0.08f) << x0 << "," << y0;
        EXPECT_NEAR(p[2], 0.8f, 0.1f) << x0 << "," << y0;
    }
}

namespace {

/// A 2 x 2 plane about the origin facing -y, u along +x and v along +z, (0, 0) at its lower left corner.
const char* const CENTRED_PLANE_OBJ =
    "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 -1 0\nusemtl 0\n"
    "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n";
/// Rows of an instance transform placing an object 4 units ahead of the camera, turned about z by `degrees`.
std::string aheadTurned(float degrees) {
    const float c = std::cos(degrees * 0.017453292f), s = std::sin(degrees * 0.017453292f);
    return std::to_string(c) + " " + std::to_string(-s) + " 0 0 " + std::to_string(s) + " " + std::to_string(c) +
           " 0 4 0 0 1 0";
}

/// A scene of the camera under a white environment with one object and the given render elements.
std::string sceneOf(const std::string& object, const std::string& transform, const std::string& material,
                    const std::string& elements, const std::string& conf = "small.conf") {
    return "<scene>\n<confFile>" + conf + "</confFile>\n" + CAMERA + "<environment>1 1 1</environment>\n" + elements +
           "<geometryGroup><object class='" + object + "</object><instance><transform>" + transform + "</transform>" +
           material + "</instance></geometryGroup>\n</scene>";
}
const char* const PLANE = "file'>plane.obj";
const char* const SPHERE = "sphere'><materialId>0</materialId>";
const char* const WHITE = "<material class='native'><diffuse>1</diffuse></material>";

std::string texmap(const char* instance, const std::string& map) {
    return std::string("<renderElement class='Texmap' instanceName='") + instance + "'>" + map + "</renderElement>\n";
}

/// A saved render element of the last render in dir.
Brivel::Bitmap output(const TempDir& dir, const std::string& instance) {
    return Brivel::loadImage(Brivel::Io::Path(Brivel::String((dir / ("out" + instance + ".exr")).string())));
}

const float PIXELS_PER_UNIT = 32.f / (4.f * std::tan(HALF_FOV));
/// The pixel column or row of a point on the plane 4 units ahead (x to the right, z upwards).
int columnOf(float x) { return int(32.f + x * PIXELS_PER_UNIT); }
int rowOf(float z) { return int(32.f - z * PIXELS_PER_UNIT); }

} // namespace

// A checker of size 2 over the plane's uv 0..1: 4 x 4 cells, the lower left one white.
TEST(ProceduralMapRender, CheckerOnThePlane) {
    TempDir dir;
    write(dir / "plane.obj", PLANE_OBJ);
    write(dir / "scene.scn",
          sceneOf(PLANE, "1 0 0 0 0 1 0 0 0 0 1 0", WHITE, texmap("C", "<map class='checker'><size>2</size></map>")));
    ASSERT_EQ(render(dir).width, 64);
    const Brivel::Bitmap c = output(dir, "C");
    ASSERT_EQ(c.width, 64);
    for (int row = 0; row < 4; ++row)       // from the bottom
        for (int col = 0; col < 4; ++col) { // from the left
            const float v = c.at(columnOf(-0.75f + 0.5f * float(col)), rowOf(-0.75f + 0.5f * float(row)))[0];
            EXPECT_NEAR(v, (row + col) % 2 == 0 ? 1.f : 0.f, 1e-6f) << "cell " << col << "," << row;
        }
}

// Falloff in view mode: the cosine of the view ray with the normal.
TEST(ProceduralMapRender, FalloffFollowsTheViewAngle) {
    const std::string falloff = texmap("F", "<map class='falloff'><mode>view</mode><axis>0 0 1</axis></map>");
    // The unit sphere 4 units ahead: at a pixel whose ray leaves the axis by theta the cosine is sqrt(1 - 16 sin^2 theta).
    {
        TempDir dir;
        write(dir / "scene.scn", sceneOf(SPHERE, "1 0 0 0 0 1 0 4 0 0 1 0", WHITE, falloff));
        ASSERT_EQ(render(dir).width, 64);
        const Brivel::Bitmap f = output(dir, "F");
        ASSERT_EQ(f.width, 64);
        for (const int r : {0, 8, 14, 17}) {
            const float t = (float(r) + 0.5f) / 32.f * std::tan(HALF_FOV);
            const float s = t / std::sqrt(1.f + t * t);
            EXPECT_NEAR(f.at(32 + r, 32)[0], std::sqrt(1.f - 16.f * s * s), 0.04f) << "radius " << r;
        }
        EXPECT_GT(f.at(32, 32)[0], 0.98f) << "near 1 at the centre";
        EXPECT_LT(f.at(32 + 19, 32)[0], 0.3f) << "near 0 at the rim";
        EXPECT_EQ(f.at(1, 1)[0], 0.f) << "0 off surfaces";
    }
    for (const auto& [degrees, cosine] : {std::pair{0.f, 1.f}, std::pair{60.f, 0.5f}}) {
        TempDir dir;
        write(dir / "plane.obj", CENTRED_PLANE_OBJ);
        write(dir / "scene.scn", sceneOf(PLANE, aheadTurned(degrees), WHITE, falloff));
        ASSERT_EQ(render(dir).width, 64);
        const Brivel::Bitmap f = output(dir, "F");
        ASSERT_EQ(f.width, 64);
        EXPECT_NEAR(f.at(32, 32)[0], cosine, 0.01f) << degrees << " degrees";
    }
}

// Data and gradient maps over the plane 4 units ahead.
TEST(ProceduralMapRender, DataAndGradientShowThePlane) {
    TempDir dir;
    write(dir / "plane.obj", PLANE_OBJ);
    write(dir / "scene.scn", sceneOf(PLANE, "1 0 0 0 0 1 0 0 0 0 1 0", WHITE,
                                     texmap("Z", "<map class='data'><mode>zDepth</mode></map>") +
                                         texmap("UVW", "<map class='data'><mode>uvw</mode></map>") +
                                         texmap("G", "<map class='gradient'><mode>u</mode></map>")));
    ASSERT_EQ(render(dir).width, 64);
    const Brivel::Bitmap z = output(dir, "Z"), uvw = output(dir, "UVW"), g = output(dir, "G");
    ASSERT_EQ(z.width, 64);
    ASSERT_EQ(uvw.width, 64);
    ASSERT_EQ(g.width, 64);
    EXPECT_NEAR(z.at(32, 32)[0], 4.f, 0.01f);
    float last = -1.f;
    for (const float x : {-0.8f, -0.4f, 0.f, 0.4f, 0.8f}) {
        const int px = columnOf(x);
        const float u = (float(px) + 0.5f - 32.f) / PIXELS_PER_UNIT * 0.5f + 0.5f;
        EXPECT_NEAR(uvw.at(px, 32)[0], u, 0.02f) << x;
        EXPECT_NEAR(uvw.at(px, 32)[1], 0.5f, 0.02f) << x;
        EXPECT_EQ(g.at(px, 32)[0], uvw.at(px, 32)[0]) << x;
        EXPECT_GT(u, last);
        last = u;
    }
}

// A normal map in the plane's bump: a flat child leaves the normals as they are, a child tilted 30 degrees
// towards +u turns them so.
TEST(ProceduralMapRender, NormalMapTurnsTheNormals) {
    const auto normalAtCentre = [](const std::string& bump) {
        TempDir dir;
        write(dir / "plane.obj", PLANE_OBJ);
        write(dir / "scene.scn", sceneOf(PLANE, "1 0 0 0 0 1 0 0 0 0 1 0",
                                         "<material class='native'><diffuse>1</diffuse>" + bump + "</material>",
                                         "<renderElement class='Normals' instanceName='N'>shading</renderElement>\n"));
        EXPECT_EQ(render(dir).width, 64);
        const Brivel::Bitmap n = output(dir, "N");
        EXPECT_EQ(n.width, 64);
        // The element holds n * 0.5 + 0.5.
        const auto decoded = [&](int i) { return n.at(32, 32)[i] * 2.f - 1.f; };
        return n.width == 64 ? Brivel::Dir(decoded(0), decoded(1), decoded(2)) : Brivel::Dir(0, 0, 0);
    };
    const auto normalMap = [](const char* color) {
        return std::string("<bump><map class='normal'><child><map class='raySwitcher'><base>") + color +
               "</base></map></child></map></bump>";
    };
    const Brivel::Dir plain = normalAtCentre("");
    const Brivel::Dir flat = normalAtCentre(normalMap("0.5 0.5 1"));
    const Brivel::Dir turned = normalAtCentre(normalMap("0.75 0.5 0.9330127"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(plain[i], i == 1 ? -1.f : 0.f, 1e-4f) << i;
        EXPECT_NEAR(flat[i], plain[i], 1e-5f) << i;
    }
    EXPECT_NEAR(turned.x, 0.5f, 1e-3f);
    EXPECT_NEAR(turned.y, -std::sqrt(0.75f), 1e-3f);
    EXPECT_NEAR(turned.z, 0.f, 1e-3f);
}

// Noise: the same scene and seed render the same images; no octaves give 0.5; perlin noise over the plane
// varies about 0.5.
TEST(ProceduralMapRender, NoiseIsRepeatableAndCentred) {
    const std::string perlin = "<map class='noise'><type>perlin</type><size>0.1</size><levels>3</levels></map>";
    const auto renderOnce = [&](Brivel::Bitmap& final, Brivel::Bitmap& noise, Brivel::Bitmap& none) {
        TempDir dir;
        write(dir / "plane.obj", PLANE_OBJ);
        write(dir / "seeded.conf", std::string(CONF) + "pathTracing.seed = 7\n");
        write(
            dir / "scene.scn",
            sceneOf(PLANE, "1 0 0 0 0 1 0 0 0 0 1 0",
                    "<material class='native'><diffuse>" + perlin + "</diffuse></material>",
                    texmap("P", perlin) +
                        texmap("L0", "<map class='noise'><type>perlin</type><size>0.1</size><levels>0</levels></map>"),
                    "seeded.conf"));
        final = render(dir);
        noise = output(dir, "P");
        none = output(dir, "L0");
    };
    Brivel::Bitmap final1, noise1, none1, final2, noise2, none2;
    renderOnce(final1, noise1, none1);
    renderOnce(final2, noise2, none2);
    ASSERT_EQ(noise1.width, 64);
    ASSERT_EQ(none1.width, 64);
    EXPECT_TRUE(final1.pixels == final2.pixels);
    EXPECT_TRUE(noise1.pixels == noise2.pixels);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(none1.at(x, y)[0], 0.5f) << x << "," << y;
    float sum = 0.f, low = 1.f, high = 0.f;
    int n = 0;
    for (int y = rowOf(0.9f); y <= rowOf(-0.9f); ++y)
        for (int x = columnOf(-0.9f); x <= columnOf(0.9f); ++x, ++n) {
            const float v = noise1.at(x, y)[0];
            sum += v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
    EXPECT_NEAR(sum / float(n), 0.5f, 0.08f);
    EXPECT_LT(low, 0.35f);
    EXPECT_GT(high, 0.65f);
}
