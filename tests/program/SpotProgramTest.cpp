/*
 * Renders an example scene at 64 x 48 into a temporary directory, then checks the element files
 * and reads the main image back to probe its alpha and colours. The pixel positions used are tied
 * to that size and to the scene's camera.
 */
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <fstream>

#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

// The second example scene renders with its texture and writes its compositing elements.
TEST(SpotProgram, ExampleSceneRendersWithItsElements) {
    TempDir dir;
    std::ofstream(dir / "small.conf") << "image.width = 64\nimage.height = 48\nprogressive.passLimit = 8\n";
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    const std::string scene = (std::filesystem::path(HALVET_EXAMPLES) / "spot" / "scene.scn").string();
    const auto r = runProcess(HALVET_PROGRAM, {scene, "-silent", "-c", "small.conf", "-oA", "spot.exr"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    // The element's name goes between stem and extension, as in "spotAlpha.exr".
    for (const char* element : {"Alpha", "Normals", "Depth", "Denoised"})
        EXPECT_TRUE(std::filesystem::exists(dir / (std::string("spot") + element + ".exr"))) << element;
    auto in = OIIO::ImageInput::open((dir / "spot.exr").string());
    ASSERT_TRUE(in);
    const OIIO::ImageSpec& spec = in->spec();
    // The buffer size and the index arithmetic below both rely on four channels per pixel.
    ASSERT_EQ(spec.nchannels, 4);
    std::vector<float> px(std::size_t(spec.width * spec.height * 4));
    ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, px.data()));
    // Channels are interleaved, row by row: (32, 30, 3) is (30 * 64 + 32) * 4 + 3 = 7811.
    const auto at = [&](int x, int y, int c) { return px[std::size_t((y * spec.width + x) * 4 + c)]; };
    EXPECT_EQ(at(1, 1, 3), 0.f) << "the sky in the top corner";
    EXPECT_EQ(at(32, 30, 3), 1.f) << "the model in the middle";
    // The texture's dark patches and white hide both show on the model (its glossy coat lightens the patches).
    float darkest = 1e9f, brightest = 0;
    // A box of 28 x 28 pixels around the middle of the image.
    for (int y = 10; y < 38; ++y)
        for (int x = 18; x < 46; ++x) {
            const float l = at(x, y, 0) + at(x, y, 1) + at(x, y, 2);
            darkest = std::min(darkest, l);
            brightest = std::max(brightest, l);
        }
    // A ratio does not depend on the overall brightness of the picture.
    EXPECT_GT(brightest, 3 * darkest) << brightest << " vs " << darkest;
}
