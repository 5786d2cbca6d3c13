// Runs the program under an address-space limit (RLIMIT_AS, as batch systems set it): from generous limits,
// where a render must succeed, down to ones where it cannot, where it must end in an error line and exit 1,
// never a signal or a hang.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <fstream>

#include "support/Process.h"

using halvet_test::ProcessOptions;
using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

struct SceneCase {
    const char* name;
    const char* scene; // under the examples folder
    const char* option;
    const char* output;
    std::vector<std::string> files; // written beside the output on success
};

const SceneCase SCENES[] = {
    // A 400 x 400 PNG with five render elements: the save once stalled when no thread could start.
    {"CornellPng",
     "cornell/scene.scn",
     "-o",
     "out.png",
     {"out.png", "outAlpha.png", "outDepth.png", "outNormals.png", "outAlbedo.png", "outIds.png"}},
    // A texture loaded in parallel, a denoised element and an EXR file.
    {"SpotExr",
     "spot/scene.scn",
     "-oR",
     "out.exr",
     {"out.exr", "outAlpha.exr", "outNormals.exr", "outDepth.exr", "outDenoised.exr"}},
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uint64_t MIB = 1024 * 1024;
// Below 1 GiB the outcome depends on what the libraries reserve for themselves; a little under 500 MiB
// their own start-up code fails before the program runs.
constexpr int MUST_SUCCEED_FROM_MIB = 1024;
const int LIMITS_MIB[] = {2048, 1536, 1024, 768, 640, 576};

class AddressSpaceLimit : public testing::TestWithParam<std::tuple<SceneCase, int>> {};

TEST_P(AddressSpaceLimit, RenderAndSaveSucceedOrEndInAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any of these limits";
#endif
    const auto& [scene, limitMib] = GetParam();
    TempDir dir;
    std::ofstream(dir / "small.conf") << "image.width = 400\nimage.height = 400\nprogressive.passLimit = 2\n";
    ProcessOptions o;
    o.workingDirectory = dir.path.string();
    o.addressSpaceLimit = std::uint64_t(limitMib) * MIB;
    o.timeoutSeconds = 60;
    const auto r = runProcess(HALVET_PROGRAM,
                              {std::string(HALVET_EXAMPLES) + "/" + scene.scene, "-silent", "-c",
                               (dir / "small.conf").string(), scene.option, scene.output},
                              o);
    ASSERT_FALSE(r.timedOut) << "no end after 60 s\n" << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    if (limitMib >= MUST_SUCCEED_FROM_MIB) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    if (r.exitCode == 0) {
        for (const std::string& file : scene.files) {
            auto in = OIIO::ImageInput::open((dir / file).string());
            ASSERT_TRUE(in) << file;
            EXPECT_EQ(in->spec().width, 400) << file;
            EXPECT_EQ(in->spec().height, 400) << file;
        }
    } else {
        ASSERT_EQ(r.exitCode, 1) << "an exit code above 128 is a signal\n" << r.err;
        EXPECT_TRUE(r.err.rfind("ERROR: ", 0) == 0 || r.err.find("\nERROR: ") != std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, AddressSpaceLimit,
                         testing::Combine(testing::ValuesIn(SCENES), testing::ValuesIn(LIMITS_MIB)),
                         [](const testing::TestParamInfo<std::tuple<SceneCase, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "MiB";
                         });

} // namespace
