/*
 * These tests follow output images from the command line to disk. planOutputs turns the output
 * options and the frame buffer's render elements into a list of files and refuses bad combinations
 * before rendering; saveOutputs then writes that list. The early tests only plan, with a hand-made
 * frame buffer, while the last two render through CoreFixture and save. Planning looks at the real
 * file system, so the output folders have to exist by the time it is called.
 */
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <fstream>

#include "Brivel/Exception.h"
#include "Brivel/Image.h"
#include "StandaloneOutputs.h"
#include "support/CoreFixture.h"
#include "support/Process.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

/// A frame buffer with the render elements Alpha and Depth.
struct TwoElements {
    FrameBuffer fb;
    // The position of a name becomes the element index seen in the plan: Alpha is 0 and Depth is 1
    // by default. An empty list gives a buffer with the final image only, and repeated names are
    // passed on as they are.
    explicit TwoElements(const Stack<String>& names = {"Alpha", "Depth"}) {
        for (const auto& n : names) {
            RenderElementData e;
            e.instanceName = n;
            fb.addRenderElement(e);
        }
    }
};

/// Runs a test in a new working directory holding the folders its relative outputs name.
struct InScratchFolder {
    // Being a member, the folder is deleted only after the destructor body has run, so the process
    // has already moved back out of it by then.
    halvet_test::TempDir dir;
    // Read by the member initializer, before the constructor body changes the working directory.
    std::filesystem::path previous = std::filesystem::current_path();
    InScratchFolder() {
        for (const char* sub : {"dir", "out", "sub"}) std::filesystem::create_directory(dir / sub);
        std::filesystem::current_path(dir.path);
    }
    ~InScratchFolder() { std::filesystem::current_path(previous); }
};

// Puts a scene file first, so that the options stand where they would on a real command line.
Stack<String> args(std::initializer_list<const char*> list) {
    Stack<String> r{"scene.scn"};
    for (const char* a : list) r.push_back(a);
    return r;
}

// Packs an output into one comparable string: file, element index (-1 for the final image), flags,
// then A for alpha and R for raw. An example is "o.exr -1 319 A".
std::string describe(const OutputImage& o) {
    return o.file.genericStr().toUtf8() + " " + std::to_string(o.element) + " " + std::to_string(o.flags) +
           (o.alpha ? " A" : "") + (o.raw ? " R" : "");
}

} // namespace

TEST(Outputs, EveryOptionNamesTheFinalImageAndEachElement) {
    const InScratchFolder scratch;
    TwoElements f;
    struct Case {
        Stack<String> args;
        std::vector<std::string> images;
    };
    // The element name goes in front of the last extension only, so my.file.jpg gives
    // my.fileAlpha.jpg. Letter case and the order of A and R in an option make no difference.
    // Against the 311 of a plain "-o", alpha adds 8 (319), raw takes off 6 (305), and both
    // together give 313.
    const Case cases[] = {
        {args({"-o", "dir/out.png"}), {"dir/out.png -1 311", "dir/outAlpha.png 0 311", "dir/outDepth.png 1 311"}},
        {args({"-oA", "o.exr"}), {"o.exr -1 319 A", "oAlpha.exr 0 319 A", "oDepth.exr 1 319 A"}},
        {args({"-oR", "o.tif"}), {"o.tif -1 305 R", "oAlpha.tif 0 305 R", "oDepth.tif 1 305 R"}},
        {args({"-oAR", "a.exr", "-oRA", "b.exr", "-Oa", "c.png"}),
         {"a.exr -1 313 A R", "aAlpha.exr 0 313 A R", "aDepth.exr 1 313 A R", "b.exr -1 313 A R",
          "bAlpha.exr 0 313 A R", "bDepth.exr 1 313 A R", "c.png -1 319 A", "cAlpha.png 0 319 A",
          "cDepth.png 1 319 A"}},
        {args({"-silent", "-o"}), {}},           // "-o" last writes nothing
        {args({"-c", "x.conf", "-silent"}), {}}, // no output option
        {args({"-o", "my.file.jpg"}), {"my.file.jpg -1 311", "my.fileAlpha.jpg 0 311", "my.fileDepth.jpg 1 311"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        // Order counts in the comparison: options as they were given, and within each the final
        // image before its elements.
        for (const auto& o : planOutputs(c.args, f.fb)) got.push_back(describe(o));
        EXPECT_EQ(got, c.images);
    }
}

TEST(Outputs, ElementNamesCannotLeaveTheOutputFolder) {
    const InScratchFolder scratch;
    struct Case {
        const char* name;
        const char* escaped;
    };
    // Slashes, backslashes and control characters become underscores, while spaces and letters
    // outside ASCII stay. A name made only of dots is replaced dot by dot, but dots inside a
    // longer name remain, since without a separator they cannot climb to a parent folder.
    const Case cases[] = {
        {"Depth", "Depth"},
        {"Light Select 2", "Light Select 2"},
        {"a/b", "a_b"},
        {"..\\..\\x", ".._.._x"},
        {"/etc/passwd", "_etc_passwd"},
        {"..", "__"},
        {".", "_"},
        {"tab\there\n", "tab_here_"},
        {"Zürich", "Zürich"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeElementName(c.name).toUtf8(), std::string(c.escaped)) << c.name;

    TwoElements f({"../../../evil"});
    const auto outputs = planOutputs(args({"-o", "out/x.png"}), f.fb);
    ASSERT_EQ(outputs.size(), 2u);
    // The three slashes of the name turn into underscores and the result is appended to "x", so
    // the file stays directly inside "out".
    EXPECT_EQ(outputs[1].file.genericStr().toUtf8(), "out/x.._.._.._evil.png");
}

TEST(Outputs, ClashesAndUnknownFormatsAreRefusedBeforeRendering) {
    const InScratchFolder scratch;
    // Serves the cases with absolute paths, while the scratch folder serves those with relative
    // ones.
    halvet_test::TempDir dir;
    std::ofstream(dir / "plain.txt") << "a file, not a folder";
    // The second path has a regular file where its folder should be. It must be refused with the
    // same "does not exist" wording as a folder that is missing altogether.
    const std::string missing = (dir / "missing" / "out.png").string(),
                      underFile = (dir / "plain.txt" / "out.png").string();
    struct Case {
        Stack<String> elements;
        Stack<String> args;
        // Only a part of the message, looked up with find, so a row can leave out the beginning or
        // the end.
        std::string error;
        // Pairs a class name with an instance name. Without notes the clash message names the
        // elements alone, as the two rows with "Z" show.
        Stack<RenderElementNote> notes = {};
    };
    // Clashes are found on the resolved path and the final file name, not on the text typed.
    // "./sub/../out.png" is out.png again, "A/B" escapes to the same "A_B" as its neighbour, and
    // "out.png" with the element Depth gives the outDepth.png that another option already names.
    const Case cases[] = {
        {{},
         args({"-o", "out.png", "-oA", "out.png"}),
         "Two outputs would write the same file 'out.png': the options -o 'out.png' and -oA 'out.png' name the same "
         "file"},
        {{},
         args({"-o", "out.png", "-oR", "./sub/../out.png"}),
         "the options -o 'out.png' and -oR './sub/../out.png' name the same file"},
        {{"A/B", "A_B"},
         args({"-o", "out.png"}),
         "Two outputs would write the same file 'outA_B.png': the render elements 'A/B' and 'A_B' have instance names "
         "that "
         "give the same file name; give each render element its own instanceName"},
        {{"Z", "Z"},
         args({"-o", "out.png"}),
         "the render elements 'Z' (class ZDepth) and 'Z' (class Alpha) share the instance name 'Z'",
         {{"ZDepth", "Z"}, {"Alpha", "Z"}}},
        {{"Z", "Z"}, args({"-o", "out.png"}), "the render elements 'Z' and 'Z' share the instance name 'Z'"},
        {{"Depth"},
         args({"-o", "outDepth.png", "-o", "out.png"}),
         "Two outputs would write the same file 'outDepth.png': the final image of -o 'outDepth.png' and the render "
         "element "
         "'Depth' of -o 'out.png'"},
        {{}, args({"-o", "out.gif"}), "its extension names no image format"},
        {{}, args({"-o", "out"}), "its extension names no image format"},
        {{},
         args({"-oR", missing.c_str()}),
         "Cannot save the output '" + missing + "' of -oR: its folder '" + (dir / "missing").string() +
             "' does not exist"},
        {{},
         args({"-o", underFile.c_str()}),
         "Cannot save the output '" + underFile + "' of -o: its folder '" + (dir / "plain.txt").string() +
             "' does not exist"},
    };
    for (const auto& c : cases) {
        TwoElements f(c.elements);
        try {
            planOutputs(c.args, f.fb, c.notes);
            // Reached only when planOutputs accepts the case; the wanted error is printed to tell
            // which row it was.
            ADD_FAILURE() << c.error;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // Different letter case is a different file here.
    TwoElements f(Stack<String>{});
    EXPECT_EQ(planOutputs(args({"-o", "out.png", "-o", "OUT.png"}), f.fb).size(), 2u);
    // A folder that cannot be written (meaningless for root, who may write anywhere).
    if (::geteuid() != 0) {
        // Read and execute rights let the owner list and enter the folder but not create a file in
        // it.
        std::filesystem::create_directory(dir / "locked");
        std::filesystem::permissions(dir / "locked",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        const std::string locked = (dir / "locked" / "out.png").string();
        try {
            planOutputs(args({"-o", locked.c_str()}), f.fb);
            ADD_FAILURE() << "a read-only folder";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("' cannot be written"), std::string::npos) << e.what();
        }
        std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
    }
}

TEST(Outputs, ASaveThatFailsAfterTheRenderNamesItsOutput) {
    halvet_test::TempDir dir;
    halvet_test::CoreFixture core(8, 6, 1, 1);
    core.core->render();
    // Has to exist while planOutputs runs, which refuses a missing folder. Removing it afterwards
    // moves the failure into saveOutputs.
    std::filesystem::create_directory(dir / "gone");
    const std::string written = (dir / "gone" / "out.exr").string();
    const auto outputs = planOutputs(args({"-silent", "-oR", written.c_str()}), *core.core->getFrameBuffer());
    std::filesystem::remove(dir / "gone"); // the folder goes away while the scene renders
    try {
        saveOutputs(outputs, *core.core->getFrameBuffer());
        ADD_FAILURE() << "the save cannot succeed";
    } catch (const Exception& e) {
        const std::string message = e.what();
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // beginning of the message.
        EXPECT_EQ(message.rfind("Cannot save the output '" + written + "' of -oR: ", 0), 0u) << message;
        // The message has to speak of the file the user asked for, not of a temporary name.
        EXPECT_EQ(message.find(".tmp"), std::string::npos) << message;
    }
}

TEST(Outputs, SavedImagesHaveTheSizeChannelsAndValuesOfTheirOption) {
    halvet_test::TempDir dir;
    halvet_test::CoreFixture core(21, 13, 1, 2);
    core.control.passValues = true;                            // every value averages to 1.5
    // An exposure of -2 scales by 2^-2, so 1.5 becomes 0.375 before the sRGB curve is applied.
    core.settings->set(CoreSetting::EXPOSURE, Property(-2.f)); // tone-mapped: sRGB of 0.375
    core.core->render();
    const std::string d = dir.path.string();
    const Stack<String> a = args({"-silent", "-o", (d + "/out.png").c_str(), "-oA", (d + "/outA.exr").c_str(), "-oR",
                                  (d + "/outR.exr").c_str()});
    const auto outputs = planOutputs(a, *core.core->getFrameBuffer());
    saveOutputs(outputs, *core.core->getFrameBuffer());

    struct Case {
        const char* file;
        int channels;
        float red;
        float tolerance;
    };
    // The power part of the sRGB curve, which applies because 0.375 lies above its short linear
    // section; the result is about 0.646.
    const float toneMapped = 1.055f * std::pow(0.375f, 1.f / 2.4f) - 0.055f;
    // The PNG rows allow half a step of an 8-bit channel. The tone-mapped EXR rows allow only
    // float rounding, and the raw rows must give exactly 1.5, which a float holds without loss. E0
    // in the file names is the fixture's render element.
    const Case cases[] = {
        {"out.png", 3, toneMapped, 0.5f / 255},
        {"outE0.png", 3, toneMapped, 0.5f / 255},
        {"outA.exr", 4, toneMapped, 1e-6f},
        {"outAE0.exr", 4, toneMapped, 1e-6f},
        {"outR.exr", 3, 1.5f, 0.f},
        {"outRE0.exr", 3, 1.5f, 0.f},
    };
    for (const auto& c : cases) {
        const std::string file = d + "/" + c.file;
        auto in = OIIO::ImageInput::open(file);
        ASSERT_TRUE(in) << c.file;
        EXPECT_EQ(in->spec().width, 21) << c.file;
        EXPECT_EQ(in->spec().height, 13) << c.file;
        EXPECT_EQ(in->spec().nchannels, c.channels) << c.file;
        // Closes the header reader before loadImage opens the same file.
        in.reset();
        const Bitmap image = loadImage(Io::Path(String(file)));
        EXPECT_NEAR(image.at(7, 5)[0], c.red, c.tolerance) << c.file;
    }
}
