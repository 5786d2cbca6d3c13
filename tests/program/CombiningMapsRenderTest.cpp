#include <gtest/gtest.h>

#include <fstream>
#include <span>

#include "Brivel/Image.h"
#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

/// At the origin looking along +y with z up.
const char* const CAMERA = "<camera class='perspective'><fov>45</fov><origin>0 0 0</origin><target>0 1 "
                           "0</target><roll>0 0 1</roll></camera>\n";
/// A 2 x 2 plane at y = 4 whose front faces the camera.
const char* const PLANE_OBJ =
    "v -1 4 -1\nv 1 4 -1\nv 1 4 1\nv -1 4 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 -1 0\nusemtl 0\n"
    "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n";
const char* const FACING = "1 0 0 0 0 1 0 0 0 0 1 0";
/// Turned half round about the z axis through the plane's centre: the camera sees its back.
const char* const TURNED = "-1 0 0 0 0 -1 0 8 0 0 1 0";

void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

/// Renders dir/scene.scn with the given settings and output option into dir/out.exr.
void render(const TempDir& dir, const std::string& conf, const char* output) {
    write(dir / "small.conf", "image.width = 16\nimage.height = 16\nprogressive.passLimit = 2\n" + conf);
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    const auto r = runProcess(HALVET_PROGRAM, {(dir / "scene.scn").string(), "-silent", output, "out.exr"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

std::string scene(const std::string& elements, const std::string& material, const char* transform = FACING) {
    return std::string("<scene>\n<confFile>small.conf</confFile>\n") + CAMERA + "<environment>1 1 1</environment>\n" +
           elements + "<geometryGroup><object class='file'>plane.obj</object><instance><transform>" + transform +
           "</transform><material class='native'>" + material + "</material></instance></geometryGroup>\n</scene>";
}

/// The centre pixel of an image, which shows the plane.
std::array<float, 3> centre(const TempDir& dir, const char* file) {
    const Brivel::Bitmap image = Brivel::loadImage(Brivel::Io::Path(Brivel::String((dir / file).string())));
    EXPECT_EQ(image.width, 16) << file;
    if (image.width != 16) return {-1, -1, -1};
    const float* p = image.at(8, 8);
    return {p[0], p[1], p[2]};
}

struct ElementCase {
    const char* name;
    const char* map;
    std::array<float, 3> value;
};

/// Renders one Texmap element per case on the plane with the given settings and output option; each
/// element's centre pixel shows its case's value.
void expectElements(std::span<const ElementCase> cases, const std::string& conf, const char* output) {
    TempDir dir;
    std::string elements;
    for (const ElementCase& c : cases)
        elements +=
            std::string("<renderElement class='Texmap' instanceName='") + c.name + "'>" + c.map + "</renderElement>\n";
    write(dir / "plane.obj", PLANE_OBJ);
    write(dir / "scene.scn", scene(elements, "<diffuse>0.5</diffuse>"));
    render(dir, conf, output);
    for (const ElementCase& c : cases) {
        const auto got = centre(dir, (std::string("out") + c.name + ".exr").c_str());
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[std::size_t(i)], c.value[std::size_t(i)], 1e-4f) << c.name << " channel " << i;
    }
}

} // namespace

// Each map over constant inputs as a Texmap render element: its pixels hold its value.
TEST(CombiningMapsRender, TexmapElementsShowEachMapsValue) {
    const ElementCase cases[] = {
        {"mix",
         "<map class='mix'><a>1 0 0</a><b>0 0 1</b><amountB>0.25</amountB><operation>mix</operation></map>",
         {0.75f, 0, 0.25f}},
        {"curve",
         "<map class='curve'><child>0.25</child><point position='0'>1</point><point position='1'>0</point></map>",
         {0.75f, 0.75f, 0.75f}},
        {"fresnel", "<map class='fresnel'><child>1</child><ior>1.52</ior></map>", {0.0426f, 0.0426f, 0.0426f}},
        {"tone",
         "<map class='toneMap'><child>0.2 0.4 0.6</child><multiplier>2 2 2</multiplier></map>",
         {0.4f, 0.8f, 1.2f}},
        {"interpolation",
         "<map class='interpolation'><child>0.25</child><point position='1'>0 0 1</point><point position='0'>1 0 "
         "0</point></map>",
         {0.75f, 0, 0.25f}},
        {"channel",
         "<map class='channel'><child>0.1 0.2 0.3</child><rSource>B</rSource><gSource>One</gSource></map>",
         {0.3f, 1, 0.3f}},
        {"frontBack", "<map class='frontBack'><front>1 0 0</front><back>0 0 1</back></map>", {1, 0, 0}},
        {"correct",
         "<map class='colorCorrectMap'><child>0.2 0.4 "
         "0.6</child><tonemappingShader><hue>120</hue></tonemappingShader></map>",
         {0.6f, 0.2f, 0.4f}},
    };
    expectElements(cases, "", "-oR");
}

// A front/back map as the plane's colour: red seen from the front, blue from the back.
TEST(CombiningMapsRender, FrontBackMaterialShowsTheSideSeen) {
    const std::string material =
        "<diffuse><map class='frontBack'><front>1 0 0</front><back>0 0 1</back></map></diffuse>";
    for (const char* transform : {FACING, TURNED}) {
        TempDir dir;
        write(dir / "plane.obj", PLANE_OBJ);
        write(dir / "scene.scn", scene("", material, transform));
        render(dir, "", "-oR");
        const auto got = centre(dir, "out.exr");
        const bool front = transform == FACING;
        EXPECT_GT(got[front ? 0 : 2], 0.5f) << (front ? "front" : "back");
        EXPECT_LT(got[front ? 2 : 0], 0.05f) << (front ? "front" : "back");
        EXPECT_LT(got[1], 0.05f) << (front ? "front" : "back");
    }
}

// Removing the tone mapping undoes the exposure a tone-mapped output applies.
TEST(CombiningMapsRender, RemovedToneMappingCancelsTheExposure) {
    const ElementCase cases[] = {
        {"tone", "<map class='toneMap'><child>0.25</child></map>", {0.5f, 0.5f, 0.5f}},
        {"toneRemoved",
         "<map class='toneMap'><child>0.25</child><removeToneMapping>true</removeToneMapping></map>",
         {0.25f, 0.25f, 0.25f}},
        {"correct", "<map class='colorCorrectMap'><child>0.25</child></map>", {0.5f, 0.5f, 0.5f}},
        {"correctRemoved",
         "<map class='colorCorrectMap'><child>0.25</child><removeToneMapping>true</removeToneMapping></map>",
         {0.25f, 0.25f, 0.25f}},
    };
    expectElements(cases, "toneMapping.exposure = 1\ntoneMapping.srgb = false\n", "-o");
}
