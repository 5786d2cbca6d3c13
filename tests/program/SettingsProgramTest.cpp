/*
 * Checks the renderer's settings from outside: the list printed by "-confHelp", and how
 * configuration files named by the scene or by "-c" take effect. The runs with files work in a
 * temporary directory, where the program also keeps its log. Values are checked through the size
 * of the rendered image, errors through the log and the output streams.
 */
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <fstream>
#include <sstream>

#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

// A file that cannot be opened gives an empty string, so a missing log shows up as failed
// expectations in the caller.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The newline that ends the text adds no empty last entry: "a\nb\n" gives two lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

} // namespace

TEST(SettingsProgram, ConfHelpListsEverySetting) {
    const auto r = runProcess(HALVET_PROGRAM, {"-confHelp"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    const auto out = lines(r.out);
    // The next check reads the first line, so an empty list has to stop the test here.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "Halvet Renderer Standalone - list of parameters:");
    const std::vector<std::string> driver = {
        "Int         image.width   (def: 640, min: 1, max: 10000000)",
        "Int         image.height   (def: 480, min: 1, max: 10000000)",
        "Int         image.region.startX   (def: 0, min: 0, max: 10000000)",
        "Int         image.region.startY   (def: 0, min: 0, max: 10000000)",
        "Int         image.region.endX   (def: 0, min: 0, max: 10000000)",
        "Int         image.region.endY   (def: 0, min: 0, max: 10000000)",
    };
    // Whole lines are compared, so spacing, default and limits must all match; their position in
    // the list is free.
    for (const auto& l : driver) EXPECT_NE(std::find(out.begin(), out.end(), l), out.end()) << l << "\n" << r.out;
    // Only numbers show limits; keyword settings show their allowed values.
    const std::vector<std::string> others = {
        "String      renderStamp.text   (def: \"\")",
        "Int         progressive.passLimit   (def: 16, min: 0, max: 1000000)",
        "Bool        toneMapping.srgb   (def: true)",
        "Int         toneMapping.operator   (def: linear, allowed values: linear, reinhard, filmic)",
    };
    for (const auto& l : others) EXPECT_NE(std::find(out.begin(), out.end(), l), out.end()) << l << "\n" << r.out;
    // Every line has the same shape.
    for (std::size_t i = 1; i < out.size(); ++i) {
        // The first space must also be the first character that is neither letter nor digit, so
        // the type is one plain word. A line without a space gives npos on both sides and passes
        // here, but fails the column check that follows.
        EXPECT_EQ(out[i].find_first_of(' '),
                  out[i].find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"))
            << out[i];
        // Names start at column 12: "Int" is followed by 9 spaces, "String" by 6.
        EXPECT_EQ(out[i].find_first_not_of(' ', out[i].find(' ')), 12u) << out[i];
        EXPECT_NE(out[i].find("   (def: "), std::string::npos) << out[i];
        EXPECT_EQ(out[i].back(), ')') << out[i];
    }
}

// The scene's files apply first, then every "-c" file in order; bad lines are logged as errors naming
// file and line, in the order the files apply, and the run goes on.
TEST(SettingsProgram, ConfFilesLogBadLinesAndApplyInOrder) {
    TempDir dir;
    const std::string camera = "<camera class='perspective'><fov>45</fov><origin>0 0 5</origin><target>0 0 "
                               "0</target><roll>0 1 0</roll></camera>";
    std::ofstream(dir / "scene.scn") << "<scene>\n<confFile>scene.conf</confFile>\n" << camera << "\n</scene>\n";
    std::ofstream(dir / "scene.conf")
        << "image.width = 64\nimage.height = 0\nimage.height = 12\nprogressive.passLimit = 1\n";
    std::ofstream(dir / "a.conf") << "# a comment\nimage.width = 32\nwidth = 1\n";
    std::ofstream(dir / "b.conf") << "image.width = 16\ntoneMapping.operator = aces\n";
    // An existing log shows that the run appends to it and does not overwrite it.
    std::ofstream(dir / "HalvetStandalone_log.txt") << "an earlier run\n";
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    const auto r =
        runProcess(HALVET_PROGRAM, {"scene.scn", "-silent", "-c", "a.conf", "-c", "b.conf", "-o", "out.png"}, o);

    const std::string sceneError = "Configuration file 'scene.conf' (line 2): Illegal value of property image.height: "
                                   "'0'; required: Between 1 and 10000000";
    const std::string log = readFile(dir / "HalvetStandalone_log.txt");
    EXPECT_EQ(log.rfind("an earlier run\n", 0), 0u) << log;
    EXPECT_NE(log.find(sceneError + "\n"), std::string::npos) << log;
    // The error reaches standard output as well, even with "-silent".
    EXPECT_NE(r.out.find(sceneError + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string aError = "Configuration file 'a.conf' (line 3): Unknown setting 'width'";
    const std::string bError =
        "Configuration file 'b.conf' (line 2): toneMapping.operator: Unknown value 'aces'; allowed "
        "values are: 'linear', 'reinhard', 'filmic'";
    const auto s = log.find(sceneError), a = log.find(aError), b = log.find(bError);
    // npos is the largest value of its type, so without these two assertions a missing message
    // could still pass as coming last.
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    EXPECT_LT(s, a);
    EXPECT_LT(a, b);
    // Width: b over a over the scene's file; height: the scene's file over the default.
    auto image = OIIO::ImageInput::open((dir / "out.png").string());
    // The image is dereferenced below, so a failed open must end the test.
    ASSERT_TRUE(image) << r.out;
    EXPECT_EQ(image->spec().width, 16);
    EXPECT_EQ(image->spec().height, 12);
}

// Unlike a bad line inside a file, a "-c" file that cannot be read is fatal. The scene itself is
// complete, which leaves the missing file as the reason for exit code 1.
TEST(SettingsProgram, UnreadableConfOptionEndsTheRun) {
    TempDir dir;
    std::ofstream(dir / "scene.scn") << "<scene><camera class='perspective'><fov>45</fov><origin>0 0 "
                                        "5</origin><target>0 0 0</target><roll>0 1 0</roll></camera></scene>\n";
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    const auto r = runProcess(HALVET_PROGRAM, {"scene.scn", "-silent", "-c", "missing.conf"}, o);
    EXPECT_EQ(r.exitCode, 1);
    // Just the beginning is compared; the reason after the colon may vary.
    EXPECT_EQ(r.err.rfind("ERROR: Cannot read configuration file 'missing.conf': ", 0), 0u) << r.err;
}
