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
const char* const CAMERA = "<camera class='perspective'><fov>45.8366</fov><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll></camera>\n";
constexpr float HALF_FOV = 0.4f;

/// A 2 x 2 plane at y = 4 facing the camera, u along +x and v along +z, (0, 0) at its lower left corner.
const char* const PLANE_OBJ = "v -1 4 -1\nv 1 4 -1\nv 1 4 1\nv -1 4 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 -1 0\nusemtl 0\n"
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
    write(dir / "mats/mats.xml", "<mtlLib><materialDefinition name='checker'><material class='native'><diffuse><map class='texture'>"
                                 "<image>checker.png</image><interpolation>Nearest</interpolation></map></diffuse></material>"
                                 "</materialDefinition></mtlLib>");
    write(dir / "plane.obj", PLANE_OBJ);
    write(dir / "scene.scn", std::string("<scene>\n<confFile>small.conf</confFile>\n<mtlLib>mats/mats.xml</mtlLib>\n") + CAMERA +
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
            if ((i + j) % 2 == 0) EXPECT_GT(v, 0.8f) << "cell " << i << "," << j;
            else EXPECT_LT(v, 0.05f) << "cell " << i << "," << j;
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
    write(dir / "scene.scn", std::string("<scene>\n<confFile>small.conf</confFile>\n") + CAMERA +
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
