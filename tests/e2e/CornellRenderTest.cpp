// The Cornell box example rendered by the program as a user runs it: every output is written and readable,
// and the image shows the room (red wall left, green wall right, the ceiling light brightest).
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

const std::string PROGRAM = HALVET_PROGRAM;
const std::filesystem::path SCENE = std::filesystem::path(HALVET_EXAMPLES) / "cornell" / "scene.scn";
constexpr int SIZE = 96;
// Instance names of the scene's render elements, each saved as out<Name>.
const std::vector<std::string> ELEMENTS = {"", "Alpha", "Depth", "Normals", "Albedo", "Ids"};

struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<float> samples;
    std::string error;

    float at(int x, int y, int c) const {
        return samples[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels) + std::size_t(c)];
    }

    /// Mean of channel c over the box of fractions [x0, x1) x [y0, y1) of the image, rows from the top.
    float mean(double x0, double y0, double x1, double y1, int c) const {
        const int ax = int(x0 * width), bx = int(x1 * width), ay = int(y0 * height), by = int(y1 * height);
        double sum = 0;
        for (int y = ay; y < by; ++y)
            for (int x = ax; x < bx; ++x) sum += at(x, y, c);
        return float(sum / double((bx - ax) * (by - ay)));
    }
    float luminance(double x0, double y0, double x1, double y1) const {
        return 0.2126f * mean(x0, y0, x1, y1, 0) + 0.7152f * mean(x0, y0, x1, y1, 1) +
               0.0722f * mean(x0, y0, x1, y1, 2);
    }
};

Image readImage(const std::filesystem::path& file) {
    Image image;
    auto in = OIIO::ImageInput::open(file.string());
    if (!in) {
        image.error = OIIO::geterror();
        return image;
    }
    const OIIO::ImageSpec& spec = in->spec();
    image.width = spec.width;
    image.height = spec.height;
    image.channels = spec.nchannels;
    image.samples.resize(std::size_t(spec.width) * std::size_t(spec.height) * std::size_t(spec.nchannels));
    if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, image.samples.data()))
        image.error = in->geterror();
    in->close();
    return image;
}

/// Renders the example once for the whole suite, small and with few passes.
class CornellRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<TempDir>();
        std::ofstream(*dir / "small.conf")
            << "image.width = " << SIZE << "\nimage.height = " << SIZE << "\nprogressive.passLimit = 16\n";
        halvet_test::ProcessOptions options;
        options.workingDirectory = dir->path.string();
        result = runProcess(
            PROGRAM,
            {SCENE.string(), "-silent", "-c", "small.conf", "-o", "out.png", "-oA", "outA.exr", "-oR", "outR.exr"},
            options);
    }
    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override { ASSERT_EQ(result.exitCode, 0) << "stdout:\n" << result.out << "\nstderr:\n" << result.err; }

    static Image output(const std::string& name) { return readImage(*dir / name); }

    static inline std::unique_ptr<TempDir> dir;
    static inline halvet_test::ProcessResult result;
};

TEST_F(CornellRender, WritesEveryOutputWithItsSizeAndChannels) {
    struct Variant {
        std::string base, extension;
        int channels;
    };
    // Without "A" an output carries no alpha; "R" changes the values, not the layout.
    const Variant variants[] = {{"out", "png", 3}, {"outA", "exr", 4}, {"outR", "exr", 3}};
    for (const Variant& v : variants)
        for (const std::string& element : ELEMENTS) {
            const std::string name = v.base + element + "." + v.extension;
            SCOPED_TRACE(name);
            const Image image = output(name);
            ASSERT_TRUE(image.error.empty()) << image.error;
            EXPECT_EQ(image.width, SIZE);
            EXPECT_EQ(image.height, SIZE);
            EXPECT_EQ(image.channels, v.channels);
        }
    EXPECT_FALSE(std::filesystem::exists(*dir / "outA.png"));
    EXPECT_TRUE(std::filesystem::exists(*dir / "HalvetStandalone_log.txt"));
}

TEST_F(CornellRender, RedWallOnTheLeftGreenWallOnTheRight) {
    // The bands sit inside the side walls at mid height. Tone mapping narrows the ratios, so the
    // tone-mapped image asks for less than the linear one.
    struct Case {
        const char* name;
        float ratio;
    };
    for (const Case& c : {Case{"out.png", 1.2f}, Case{"outR.exr", 1.5f}}) {
        SCOPED_TRACE(c.name);
        const Image image = output(c.name);
        ASSERT_TRUE(image.error.empty()) << image.error;
        const double top = 0.35, bottom = 0.65;
        const float leftRed = image.mean(0.04, top, 0.12, bottom, 0),
                    leftGreen = image.mean(0.04, top, 0.12, bottom, 1);
        const float rightRed = image.mean(0.88, top, 0.96, bottom, 0),
                    rightGreen = image.mean(0.88, top, 0.96, bottom, 1);
        EXPECT_GT(leftRed, c.ratio * leftGreen);
        EXPECT_GT(rightGreen, c.ratio * rightRed);
        EXPECT_GT(leftRed, rightRed);
        EXPECT_GT(rightGreen, leftGreen);
    }
}

TEST_F(CornellRender, CeilingLightIsTheBrightestRegion) {
    const Image image = output("outR.exr");
    ASSERT_TRUE(image.error.empty()) << image.error;
    // The light's quad seen from the camera: the middle of the top of the image.
    const float light = image.luminance(0.46, 0.115, 0.54, 0.14);
    // Every other block of an 8 x 8 grid, the light's own column of the top two rows left out.
    for (int by = 0; by < 8; ++by)
        for (int bx = 0; bx < 8; ++bx) {
            if (by < 2 && (bx == 3 || bx == 4)) continue;
            const float block = image.luminance(bx / 8.0, by / 8.0, (bx + 1) / 8.0, (by + 1) / 8.0);
            EXPECT_GT(light, 2.f * block) << "block " << bx << ", " << by;
        }
}

TEST_F(CornellRender, RawOutputsHoldOnlyFiniteValues) {
    for (const std::string& element : ELEMENTS)
        for (const char* base : {"outR", "outA"}) {
            const std::string name = base + element + ".exr";
            SCOPED_TRACE(name);
            const Image image = output(name);
            ASSERT_TRUE(image.error.empty()) << image.error;
            std::size_t bad = 0;
            for (float v : image.samples) bad += std::isfinite(v) ? 0 : 1;
            EXPECT_EQ(bad, 0u);
        }
}

TEST_F(CornellRender, ElementsDifferFromTheFinalImage) {
    // An element that only copied the beauty pass, or stayed black, would show no structure of its own.
    const Image beauty = output("outR.exr");
    ASSERT_TRUE(beauty.error.empty()) << beauty.error;
    for (const std::string& element : ELEMENTS) {
        if (element.empty()) continue;
        SCOPED_TRACE(element);
        const Image image = output("outR" + element + ".exr");
        ASSERT_TRUE(image.error.empty()) << image.error;
        double difference = 0, energy = 0;
        for (std::size_t i = 0; i < image.samples.size(); ++i) {
            difference += std::fabs(double(image.samples[i]) - double(beauty.samples[i]));
            energy += std::fabs(double(image.samples[i]));
        }
        EXPECT_GT(energy, 0.0);
        EXPECT_GT(difference, 0.01 * double(image.samples.size()));
    }
}

} // namespace
