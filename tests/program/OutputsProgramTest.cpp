/*
 * Checks which image files a silent run writes, under which names and with how many channels, and
 * that output arguments which cannot work are refused before rendering. Both tests share one small
 * scene with an Alpha and a Depth render element and run the program in a temporary folder, whose
 * contents they examine afterwards.
 */
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <fstream>

#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

const std::string PROGRAM = HALVET_PROGRAM;

// Creates missing parent folders first, as an ofstream does not make them and would fail silently.
void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The config is named without a folder. In the first test the scene lies one level below the
// working directory, so the config must be found beside the scene file.
const char* SCENE = R"(<scene>
<confFile>small.conf</confFile>
<camera class='perspective'><fov>60</fov><origin>0 0 5</origin><target>0 0 0</target><roll>0 1 0</roll></camera>
<renderElement class='Alpha' instanceName='Alpha'/>
<renderElement class='ZDepth' instanceName='Depth'><minimalT>0</minimalT><maximalT>10</maximalT></renderElement>
</scene>
)";

struct Spec {
    int width = 0, height = 0, channels = 0;
};

// A missing or unreadable file gives zeros, so the width check reports it by name.
Spec specOf(const std::filesystem::path& file) {
    auto in = OIIO::ImageInput::open(file.string());
    if (!in) return {};
    return {in->spec().width, in->spec().height, in->spec().nchannels};
}

} // namespace

TEST(OutputsProgram, ASilentRunWritesEveryOutputWithItsVariants) {
    TempDir dir;
    writeFile(dir / "scene" / "scene.scn", SCENE);
    writeFile(dir / "scene" / "small.conf", "image.width = 48\nimage.height = 32\nprogressive.passLimit = 2\n");
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    const auto r =
        runProcess(PROGRAM, {"scene/scene.scn", "-silent", "-o", "out.png", "-oA", "outA.exr", "-oR", "outR.exr"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Rendering finished after 2 passes"), std::string::npos) << r.out;

    struct Case {
        const char* file;
        int channels;
    };
    // Each of the three outputs yields the image and one file per render element, with the
    // instance name put before the extension: outA.exr and Depth give outADepth.exr. The -oA files
    // carry four channels, the others three.
    const Case cases[] = {
        {"out.png", 3},       {"outAlpha.png", 3}, {"outDepth.png", 3},  {"outA.exr", 4},      {"outAAlpha.exr", 4},
        {"outADepth.exr", 4}, {"outR.exr", 3},     {"outRAlpha.exr", 3}, {"outRDepth.exr", 3},
    };
    for (const auto& c : cases) {
        const Spec s = specOf(dir / c.file);
        EXPECT_EQ(s.width, 48) << c.file;
        EXPECT_EQ(s.height, 32) << c.file;
        EXPECT_EQ(s.channels, c.channels) << c.file;
    }
    // Each regular file adds 1. The listing does not descend, so the scene folder and the inputs
    // inside it are not counted.
    std::size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 9u + 1u); // the images and the log file, no temporary file
}

TEST(OutputsProgram, OutputsThatCannotBeSavedStopTheRunBeforeItRenders) {
    TempDir dir;
    writeFile(dir / "scene.scn", SCENE);
    writeFile(dir / "small.conf", "image.width = 16\nimage.height = 16\nprogressive.passLimit = 1\n");
    writeFile(
        dir / "twins.scn",
        "<scene><confFile>small.conf</confFile>"
        "<camera class='perspective'><fov>60</fov><origin>0 0 5</origin><target>0 0 0</target><roll>0 1 "
        "0</roll></camera>"
        "<renderElement class='ZDepth' instanceName='Z'><minimalT>0</minimalT><maximalT>10</maximalT></renderElement>"
        "<renderElement class='alpha' instanceName='Z'/></scene>");
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // The collisions differ in kind: the same name given twice, a name equal to the Depth file
    // derived from another output (x.png gives xDepth.png), and two render elements sharing one
    // instance name.
    const Case cases[] = {
        {{"scene.scn", "-silent", "-o", "x.png", "-oR", "x.png"},
         "ERROR: Two outputs would write the same file 'x.png'"},
        {{"scene.scn", "-silent", "-o", "xDepth.png", "-o", "x.png"}, "ERROR: Two outputs would write the same file"},
        {{"scene.scn", "-silent", "-o", "x.gif"}, "ERROR: Cannot save the output 'x.gif' of -o"},
        {{"twins.scn", "-silent", "-o", "x.png"},
         "ERROR: Two outputs would write the same file 'xZ.png': the render elements 'Z' (class ZDepth) and 'Z' (class "
         "alpha) "
         "share the instance name 'Z'; give each render element its own instanceName"},
        {{"scene.scn", "-silent", "-o", "renders/x.png"},
         "ERROR: Cannot save the output 'renders/x.png' of -o: its folder 'renders' does not exist"},
    };
    // The runs share one folder, so an image left behind by any of them is still there for the
    // listing after the loop.
    for (const auto& c : cases) {
        const auto r = runProcess(PROGRAM, c.args, o);
        EXPECT_EQ(r.exitCode, 1) << c.error;
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        EXPECT_EQ(r.out.find("Rendering"), std::string::npos) << r.out; // nothing rendered
        // The log ends with the error as standard error has it; standard output does not repeat it.
        std::ifstream log(dir / "HalvetStandalone_log.txt");
        // Keeps the last line, which getline returns without its line end; hence the "\n" added in
        // the comparison. This also requires standard error to hold exactly that one line.
        std::string line, last;
        while (std::getline(log, line)) last = line;
        EXPECT_EQ(last + "\n", r.err);
        EXPECT_EQ(r.out.find("ERROR: "), std::string::npos) << r.out;
    }
    // After all the runs, just the inputs and the log may remain, so a refused run leaves neither
    // an image nor a temporary file.
    for (auto& e : std::filesystem::directory_iterator(dir.path))
        EXPECT_TRUE(e.path().filename() == "scene.scn" || e.path().filename() == "small.conf" ||
                    e.path().filename() == "twins.scn" || e.path().filename() == "HalvetStandalone_log.txt")
            << e.path();
}
