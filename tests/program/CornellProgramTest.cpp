/*
 * Renders the Cornell example through the real program at 48 by 48 pixels and judges the picture
 * by its broad features instead of a stored reference. The scene path is absolute, while the
 * config and the EXR live in a temporary folder that is the child's working directory.
 */
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <fstream>

#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

// The example scene renders: red wall left, green wall right, the light brightest, and no pixel left black.
TEST(CornellProgram, ExampleSceneRenders) {
    TempDir dir;
    // The unnamed stream closes at the end of this statement, so the config is complete on disk
    // before the program starts.
    std::ofstream(dir / "small.conf") << "image.width = 48\nimage.height = 48\nprogressive.passLimit = 32\n";
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    const std::string scene =
        std::filesystem::weakly_canonical(std::string(HALVET_TEST_DATA) + "/../../examples/cornell/scene.scn").string();
    const auto r =
        runProcess(HALVET_PROGRAM, {scene, "-silent", "-c", (dir / "small.conf").string(), "-oR", "cornell.exr"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    auto in = OIIO::ImageInput::open((dir / "cornell.exr").string());
    ASSERT_TRUE(in);
    const OIIO::ImageSpec& spec = in->spec();
    ASSERT_EQ(spec.width, 48);
    std::vector<float> px(std::size_t(spec.width * spec.height * spec.nchannels));
    ASSERT_TRUE(in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, px.data()));
    const int nc = spec.nchannels;
    auto at = [&](int x, int y, int c) { return px[std::size_t((y * spec.width + x) * nc + c)]; };
    auto lum = [&](int x, int y) { return 0.2126f * at(x, y, 0) + 0.7152f * at(x, y, 1) + 0.0722f * at(x, y, 2); };
    float left[3] = {0, 0, 0}, right[3] = {0, 0, 0};
    // Sums 16 middle rows of columns 2 and 45, which lie equally far from their edges. The checks
    // below compare ratios, so the sums need no division.
    for (int y = 16; y < 32; ++y)
        for (int c = 0; c < 3; ++c) {
            left[c] += at(2, y, c);
            right[c] += at(45, y, c);
        }
    EXPECT_GT(left[0], 2 * left[1]) << "red on the left";
    EXPECT_GT(right[1], 2 * right[0]) << "green on the right";
    int bx = 0, by = 0, black = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            if (lum(x, y) > lum(bx, by)) bx = x, by = y;
            // The negated comparison also counts a NaN pixel, which a plain test for <= 0 would
            // miss.
            if (!(lum(x, y) > 0)) ++black;
        }
    EXPECT_LT(by, 10) << "the light under the ceiling is the brightest";
    EXPECT_NEAR(bx, 24, 5);
    EXPECT_EQ(black, 0);
}
