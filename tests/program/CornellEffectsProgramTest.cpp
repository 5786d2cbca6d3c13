/*
 * Runs the renderer as a separate process on two example scenes at a small size, then reads the
 * EXR file back and counts the pixels that are black or not finite. One such pixel is enough to
 * fail the test.
 */
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <fstream>

#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

// The example scenes with a scattering glass sphere and with a displaced plane render every pixel lit and finite.
TEST(CornellEffectsProgram, ExampleScenesRenderWithoutBlackOrInvalidPixels) {
    for (const char* name : {"medium.scn", "displaced.scn"}) {
        TempDir dir;
        std::ofstream(dir / "small.conf") << "image.width = 40\nimage.height = 40\nprogressive.passLimit = 24\n";
        halvet_test::ProcessOptions o;
        o.workingDirectory = dir.path.string();
        const std::string scene =
            std::filesystem::weakly_canonical(std::string(HALVET_TEST_DATA) + "/../../examples/cornell/" + name)
                .string();
        const auto r =
            runProcess(HALVET_PROGRAM, {scene, "-silent", "-c", (dir / "small.conf").string(), "-oR", "out.exr"}, o);
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err << r.out;
        auto in = OIIO::ImageInput::open((dir / "out.exr").string());
        ASSERT_TRUE(in) << name;
        const OIIO::ImageSpec& spec = in->spec();
        ASSERT_EQ(spec.width, 40) << name;
        // The channels of a pixel lie side by side, so the loop below steps by nchannels and reads
        // the first three as red, green and blue.
        std::vector<float> px(std::size_t(spec.width * spec.height * spec.nchannels));
        ASSERT_TRUE(in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, px.data())) << name;
        int black = 0, invalid = 0;
        for (std::size_t i = 0; i < px.size(); i += std::size_t(spec.nchannels)) {
            const float lum = 0.2126f * px[i] + 0.7152f * px[i + 1] + 0.0722f * px[i + 2];
            // This test comes first because a NaN luminance is not greater than 0 and would
            // otherwise count as black. The negated comparison below also counts a negative
            // luminance as black.
            if (!std::isfinite(px[i]) || !std::isfinite(px[i + 1]) || !std::isfinite(px[i + 2]))
                ++invalid;
            else if (!(lum > 0))
                ++black;
        }
        EXPECT_EQ(invalid, 0) << name;
        EXPECT_EQ(black, 0) << name;
    }
}
