/*
 * Runs the built program as a child process and checks what a caller sees of it: the exit code,
 * standard output and standard error. Each test passes its command line through run() and, where
 * it needs input, first fills a temporary directory with writeFile(). Most of the scenes are
 * missing or malformed on purpose, so the program ends with an error before rendering. Messages
 * are compared as exact text, by prefix or by substring, so rewording one in the program means
 * changing it here too.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

// HALVET_PROGRAM is a macro that the build has to define as a string holding the program's path.
const std::string PROGRAM = HALVET_PROGRAM;

// Tests that name files relatively, such as "scene.scn", pass the temporary directory as cwd so
// that the name is looked up there and not wherever the test was started.
halvet_test::ProcessResult run(const std::vector<std::string>& args, const std::string& cwd = "") {
    halvet_test::ProcessOptions o;
    o.workingDirectory = cwd;
    return runProcess(PROGRAM, args, o);
}

// Parents are created first because an ofstream does not make directories; "src/export.scn"
// depends on that. Binary mode keeps the bytes as given, and the temporary stream closes at the
// end of its statement, so the file is complete before the child process starts.
void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Compared byte for byte, spacing and blank lines included. It starts in the middle of the output,
// right after the line holding the build date. The doubled backslash before 0 prints as two
// characters; a real zero byte would end this C string early.
const char* USAGE_AFTER_DATE = "Defines: \n\nUSAGE\n"
                               "********************************************************************************\n"
                               " Halvet.exe -?\n"
                               "    Prints this help.\n"
                               "\n"
                               " Halvet.exe -confHelp\n"
                               "    Prints a detailed list of settings for the .conf files.\n"
                               "\n"
                               " Halvet.exe -mtlPreview\n"
                               "    Starts the material editor preview mode. In this mode Halvet reads settings\n"
                               "    and material config, and renders a preview for the material. This happens\n"
                               "    in a loop until stdin is closed. 1 float, 2 ints, and string is read from\n"
                               "    stdin before the material definition:\n"
                               "        [quality] [resolutionX] [resolutionY] [filename]\n"
                               "    Material definition is then read from stdin until \\0 is encountered. The\n"
                               "    file is rendered and saved to the specified filenames. End of rendering is\n"
                               "    signalized by writing '.' on standard output. This can be repeated multiple\n"
                               "    times.\n"
                               "\n"
                               " Halvet.exe scene.scn [-c file.conf] [-o output.jpg] [-oAR output.exr] [-silent]\n"
                               "    Standard rendering mode. Renders a single scene. \"scene.scn\" is the\n"
                               "    XML-based decription of the scene. See the online documentation for\n"
                               "    details.\n"
                               "    -c Specifies path to a single additional configuration (.conf) file to be\n"
                               "       parsed and used for rendering. Settings from this file will override any\n"
                               "       previous settings (for example from the .scn file)\n"
                               "    -o Specifies single output file. File format is automatically determined\n"
                               "       from file extension. If \"A\" (alpha) is added, alpha will be saved in the\n"
                               "       image. If \"R\" (raw) is added, no tone mapping will be applied. These two\n"
                               "       can be combined: -oAR saves the image with alpha, but without tone\n"
                               "       mapping\n"
                               "    -silent Runs with no frame buffer displayed and does not wait for user to\n"
                               "            close the window after rendering.\n"
                               "********************************************************************************\n"
                               "\n";

// Splits the output in two: the head, whose version and build date vary, is matched by pattern,
// and the rest must equal USAGE_AFTER_DATE.
void expectUsage(const std::string& out) {
    // Static, so the pattern is compiled once for all calls. The class [ 0-9] lets a day below ten
    // be padded with a space, as in " 5".
    static const std::regex head(
        "^\nHalvet Renderer - Standalone, version: [^\n]+\n"
        "BUILD_DATE: [A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d, internal color space: Wide RGB\n");
    std::smatch m;
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with its next
    // spelling.
    ASSERT_TRUE(std::regex_search(out, m, head)) << out;
    // The match length serves as the offset of the rest, which works because the head stands at
    // the very start of the output.
    EXPECT_EQ(out.substr(std::size_t(m.length(0))), USAGE_AFTER_DATE);
}

} // namespace

TEST(Program, UsageModes) {
    for (const char* arg : {"-?", "/?", "/help", "/HELP", "/Help"}) {
        const auto r = run({arg});
        EXPECT_EQ(r.exitCode, 0) << arg;
        EXPECT_EQ(r.err, "") << arg;
        expectUsage(r.out);
    }
    // "-?" is exact: other spellings are taken as a scene.
    const auto r = run({"-?X"});
    EXPECT_EQ(r.exitCode, 1);
}

TEST(Program, ConfHelpInAnyCase) {
    for (const char* arg : {"-confHelp", "-CONFHELP"}) {
        const auto r = run({arg});
        EXPECT_EQ(r.exitCode, 0);
        // Calling rfind with position 0 tests for a prefix: it can only match at the start and
        // gives 0 there, npos otherwise.
        EXPECT_EQ(r.out.rfind("Halvet Renderer Standalone - list of parameters:\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("image.width"), std::string::npos);
    }
}

TEST(Program, CommandLineExits) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        // When this is empty the text is not compared exactly. A case with one argument must then
        // still begin with "ERROR: ", while the case without arguments has only its exit code
        // checked.
        std::string err; // expected standard error, exactly
    };
    const std::string missing = (dir / "missing.scn").string();
    // The first argument is taken as the scene, so a leading "-silent" is reported as a missing
    // file. A missing value for -splash is reported although scene.scn does not exist either,
    // whereas after a missing scene "-c" without a value yields the scene error. Messages quote
    // the bare file name even when a full path was given.
    const Case cases[] = {
        {{}, 1, ""}, // no display: the scene dialog answers empty
        {{"scene.scn", "-splash"}, 1, "ERROR: No value provided for -splash argument"},
        {{"-silent", "scene.scn"},
         1,
         "ERROR: Fatal error in XML-Scene file: '-silent': File does not exist/is not accessible\n"},
        {{missing}, 1, "ERROR: Fatal error in XML-Scene file: 'missing.scn': File does not exist/is not accessible\n"},
        {{missing, "-?"},
         1,
         "ERROR: Fatal error in XML-Scene file: 'missing.scn': File does not exist/is not accessible\n"},
        {{missing, "-c"},
         1,
         "ERROR: Fatal error in XML-Scene file: 'missing.scn': File does not exist/is not accessible\n"},
        {{"-mtlPreview"}, 1, ""},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args, dir.path.string());
        // Names the failing command line in the messages, since the cases have no names.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << joined;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << joined;
        } else if (c.args.size() == 1) {
            EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << joined << r.err;
        }
    }
}

TEST(Program, BadSceneFiles) {
    TempDir dir;
    writeFile(dir / "empty.scn", "");
    writeFile(dir / "text.scn", "this is not xml");
    writeFile(dir / "other.scn", "<mtlLib/>");
    writeFile(dir / "two.scn", "<scene/><scene/>");
    // Starts like a zip archive, so despite its .scn name it must fail as a pack file and not as
    // XML. The length of 22 covers the 21 characters and the literal's closing zero; a larger one
    // would read past its end.
    writeFile(dir / "broken.scn", std::string("PK\x03\x04 not really a zip", 22));
    // A directory exists under this name, yet it must give the same message as a file that is
    // absent.
    std::filesystem::create_directories(dir / "folder.scn");
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"empty.scn", "Input XML is not well formed"},
        {"text.scn", "Input XML is not well formed"},
        {"other.scn", "Input XML must contain a single root element called 'scene'"},
        {"two.scn", "Input XML must contain a single root element called 'scene'"},
        {"folder.scn", "File does not exist/is not accessible"},
        {"broken.scn", "Cannot open pack file"},
    };
    for (const auto& c : cases) {
        const auto r = run({(dir / c.file).string(), "-silent"});
        EXPECT_EQ(r.exitCode, 1) << c.file;
        EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << c.file << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << ": " << r.err;
        // Exactly one newline means the whole error is a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(Program, PackFileSceneReadsExportEntry) {
    TempDir dir;
    // The wrong root element is deliberate: the error can name export.scn and complain of its root
    // only if that entry was found in the pack and parsed.
    writeFile(dir / "src/export.scn", "<notAScene/>");
    // Changing into src first stores the entry as plain "export.scn", without a directory in
    // front.
    const std::string cmd = "cd '" + (dir / "src").string() + "' && zip -q ../scene.pack export.scn";
    // Needs a shell and the zip tool; without them the test stops here, before the program is run.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto r = run({(dir / "scene.pack").string(), "-silent"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(
        r.err.find(
            "Fatal error in XML-Scene file: 'export.scn': Input XML must contain a single root element called 'scene'"),
        std::string::npos)
        << r.err;
}

// Leaves out -silent and expects the child to find no display, as the case without arguments in
// CommandLineExits does. Only the notice is checked, not the exit code.
TEST(Program, NoDisplayRendersAsSilent) {
    TempDir dir;
    writeFile(dir / "a.scn", "<scene/>");
    const auto r = run({(dir / "a.scn").string()}, dir.path.string());
    EXPECT_NE(r.out.find("No display available"), std::string::npos) << r.out;
    // The single-argument modes print nothing extra.
    const auto usage = run({"-?"});
    EXPECT_EQ(usage.out.find("No display"), std::string::npos);
}
