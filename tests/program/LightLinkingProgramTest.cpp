// Scenes whose include and exclude lists name instances: the rendered image shows the lists acting on
// the nodes of those names.
#include <gtest/gtest.h>

#include <fstream>

#include "Brivel/Image.h"
#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

/// A 2 x 2 plane at y = 4 facing the camera.
const char* const PLANE_OBJ =
    "v -1 4 -1\nv 1 4 -1\nv 1 4 1\nv -1 4 1\nvn 0 -1 0\nusemtl 0\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\n";

/// Two planes named left and right side by side under a white sun behind the camera; `sunLists` goes
/// into the sun element, `extra` into the scene.
std::string scene(const std::string& sunLists, const std::string& extra) {
    return "<scene>\n<confFile>small.conf</confFile>\n"
           "<camera class='perspective'><fov>45.8366</fov><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 "
           "1</roll></camera>\n"
           "<sun><dirTo>0 -1 0</dirTo><colorMode>constantWhite</colorMode><node>theSun</node>" +
           sunLists +
           "</sun>\n"
           "<geometryGroup><object class='file'>plane.obj</object><instance>"
           "<transform name='left'>1 0 0 -1.1 0 1 0 0 0 0 1 0</transform><transform name='right'>1 0 0 1.1 0 1 0 0 0 0 "
           "1 0</transform>"
           "<material class='native'><diffuse>0.8 0.8 0.8</diffuse></material></instance></geometryGroup>\n" +
           extra + "</scene>";
}

} // namespace

TEST(LightLinkingProgram, ListsActOnTheNamedInstances) {
    struct Case {
        const char* name;
        std::string sunLists, extra;
        float left, right;                           // the final image at each plane
        float selectedLeft = -1, selectedRight = -1; // the light-select output, when the scene has one
    };
    const Case cases[] = {
        {"no lists", "", "", 0.8f, 0.8f},
        {"sun includes left", "<includeExclude><included>left</included></includeExclude>", "", 0.8f, 0.f},
        {"sun excludes left", "<includeExclude><excluded>left</excluded></includeExclude>", "", 0.f, 0.8f},
        {"render selection includes right", "", "<renderSelected><included>right</included></renderSelected>\n", 0.f,
         0.8f},
        {"light select of the sun's node", "",
         "<renderElement class='LightSelect' instanceName='LS'><included>theSun</included></renderElement>\n", 0.8f,
         0.8f, 0.8f, 0.8f},
        {"light select of another node", "",
         "<renderElement class='LightSelect' instanceName='LS'><included>left</included></renderElement>\n", 0.8f, 0.8f,
         0.f, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write(dir / "small.conf", "image.width = 64\nimage.height = 32\nprogressive.passLimit = 2\n");
        write(dir / "plane.obj", PLANE_OBJ);
        write(dir / "scene.scn", scene(c.sunLists, c.extra));
        halvet_test::ProcessOptions o;
        o.workingDirectory = dir.path.string();
        const auto r = runProcess(HALVET_PROGRAM, {(dir / "scene.scn").string(), "-silent", "-oR", "out.exr"}, o);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The planes' middles lie a quarter of the image from either side.
        const auto at = [](const Brivel::Bitmap& img, int x) { return img.at(x, 16)[0]; };
        const Brivel::Bitmap image = Brivel::loadImage(Brivel::Io::Path(Brivel::String((dir / "out.exr").string())));
        ASSERT_EQ(image.width, 64);
        EXPECT_NEAR(at(image, 13), c.left, 0.01f);
        EXPECT_NEAR(at(image, 50), c.right, 0.01f);
        if (c.selectedLeft >= 0) {
            const Brivel::Bitmap ls = Brivel::loadImage(Brivel::Io::Path(Brivel::String((dir / "outLS.exr").string())));
            ASSERT_EQ(ls.width, 64);
            EXPECT_NEAR(at(ls, 13), c.selectedLeft, 0.01f);
            EXPECT_NEAR(at(ls, 50), c.selectedRight, 0.01f);
        }
    }
}
