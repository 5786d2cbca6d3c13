/*
 * Runs the renderer as a child process on scenes it has to refuse, and judges it by exit code,
 * error stream and files left behind. Each case gets a temporary directory of its own, which is
 * also the child's working directory, so relative names in the arguments and scenes resolve there.
 * The first test covers scenes with wrong content, the second covers input paths that are not
 * regular files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <sys/stat.h>

#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

// A malformed scene ends the run with one error line naming the file, the element and its line.
TEST(SceneProgram, MalformedScenesNameFileElementAndLine) {
    struct Case {
        const char* text;
        const char* element;
        int line;
    };
    const Case cases[] = {
        {"<scene>\n<camera class='spherical'><origin>0 0 0</origin><target>1 0 0</target><roll>0 0 "
         "1</roll></camera>\n<camera class='spherical'><origin>0 0 0</origin><target>1 0 0</target><roll>0 0 "
         "1</roll></camera>\n</scene>",
         "camera", 3},
        {"<scene>\n<camera class='spherical'><origin>0 0 0</origin><target>1 0 0</target><roll>0 0 "
         "1</roll></camera>\n\n<lights/>\n</scene>",
         "lights", 4},
        {"<scene>\n<sun>\n<dirUp>0 1 0</dirUp>\n</sun>\n<camera class='spherical'><origin>0 0 0</origin><target>1 0 "
         "0</target><roll>0 0 1</roll></camera>\n</scene>",
         "sun", 2},
        {"<scene>\n<sun><dirTo>0 0 1</dirTo>\n\n<colorMode>white</colorMode></sun>\n<camera "
         "class='spherical'><origin>0 0 0</origin><target>1 0 0</target><roll>0 0 1</roll></camera>\n</scene>",
         "colorMode", 4},
        // A text on lines of its own still gives one error line.
        {"<scene>\n<camera class='spherical'><origin>0 0 0</origin><target>1 0 0</target><roll>0 0 1</roll></camera>\n"
         "<renderElement class='Normals' instanceName='n'>\n  bump\n</renderElement>\n</scene>",
         "renderElement", 3},
        {"<scene version='2'>\n<camera class='spherical'><origin>0 0 0</origin><target>1 0 0</target><roll>0 0 "
         "1</roll></camera>\n</scene>",
         "scene", 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the child opens it.
        std::ofstream(dir / "bad.scn", std::ios::binary) << c.text;
        halvet_test::ProcessOptions o;
        o.workingDirectory = dir.path.string();
        const auto r = runProcess(HALVET_PROGRAM, {(dir / "bad.scn").string(), "-silent", "-o", "out.png"}, o);
        EXPECT_EQ(r.exitCode, 1) << c.text;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << r.err;
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The scene was passed with its full path; the quote directly before the name means the
        // message shows the bare file name.
        EXPECT_NE(r.err.find("'bad.scn'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string("element '") + c.element + "', line " + std::to_string(c.line)),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    }
}

// A FIFO (or any file that is not a regular one) is refused at once instead of waiting for a writer.
TEST(SceneProgram, AFifoIsRefusedWithoutWaiting) {
    const std::string camera =
        "<camera class='spherical'><origin>0 0 0</origin><target>1 0 0</target><roll>0 0 1</roll></camera>";
    struct Case {
        const char* fifo;
        const char* error;
    };
    const Case cases[] = {
        {"scene.scn", "ERROR: Fatal error in XML-Scene file: 'scene.scn': File does not exist/is not accessible"},
        {"plane.obj", "File does not exist/is not accessible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fifo);
        TempDir dir;
        std::ofstream(dir / "scene.scn")
            << "<scene>" + camera +
                   "<geometryGroup><object class='file'>plane.obj</object><instance>"
                   "<transform>1 0 0 0 0 1 0 0 0 0 1 0</transform>"
                   "<material class='native'><diffuse>0.5</diffuse></material></instance></geometryGroup></scene>";
        // In the first case this deletes the scene just written, since mkfifo fails on a name that
        // exists. In the second there is no plane.obj yet and the call does nothing.
        std::filesystem::remove(dir / c.fifo);
        // Nobody ever opens the FIFO for writing, so a plain blocking open for reading would hang
        // the run. Mode 0600 lets the owner read it, so missing permissions are not what causes
        // the refusal.
        ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0600), 0);
        halvet_test::ProcessOptions o;
        o.workingDirectory = dir.path.string();
        const auto r = runProcess(HALVET_PROGRAM, {"scene.scn", "-silent"}, o);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}
