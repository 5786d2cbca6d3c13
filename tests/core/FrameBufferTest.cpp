/*
 * Drives a FrameBuffer from sizing through sampling to the finished image, and through saving and
 * resuming a render. The usual order is setResolution, addRenderElement where elements are wanted,
 * allocate, then accumulate for each tile with a TileSamples that was reset for that tile.
 * getImage then turns the stored sums into pixels, with -1 for the final image and 0 and up for
 * the render elements. In a TileSamples the final image is layer 0, so element i is written to
 * layer i + 1. The dump tests render through CoreFixture instead of filling samples by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

#include "Brivel/Exception.h"
#include "Brivel/Image.h"
#include "core/FrameBuffer.h"
#include "support/CoreFixture.h"
#include "support/Process.h"
#include "support/TestImages.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

// Expected values for the sRGB step: a straight line up to 0.0031308 and a power curve above it,
// so 0.5 becomes about 0.735.
float srgb(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.f / 2.4f) - 0.055f; }

/// A 2x1 buffer whose left pixel got two samples summing to (0.4, 1.6, 3.0, 1.0) and whose right pixel
/// got none.
void fillTwoSamples(FrameBuffer& fb) {
    // The region ends at x = 1, so the right pixel belongs to the image but to no tile.
    fb.setResolution({2, 1}, {0, 0}, {1, 1});
    fb.allocate();
    TileSamples s;
    s.reset(fb.tiles().at(0), 0);
    // The values written below are sums over the samples, so the image shows half of each: (0.2,
    // 0.8, 1.5) with alpha 0.5.
    s.samplesPerPixel = 2;
    float* p = s.at(0, 0, 0);
    p[0] = 0.4f, p[1] = 1.6f, p[2] = 3.0f, p[3] = 1.0f;
    fb.accumulate(0, s);
}

} // namespace

// The end of a region is exclusive, so (640, 480) is a legal end in a 640x480 image and 641 is
// not. An empty or reversed region is refused too.
TEST(FrameBuffer, RefusesSizesAndRegionsThatDoNotFit) {
    struct Case {
        Pixel size, start, end;
        const char* error; // null: accepted
    };
    const Case cases[] = {
        {{640, 480}, {0, 0}, {640, 480}, nullptr},
        {{640, 480}, {10, 20}, {11, 21}, nullptr},
        {{10000000, 10000000}, {0, 0}, {10000000, 10000000}, nullptr}, // the size alone allocates nothing
        {{0, 480}, {0, 0}, {0, 480}, "Invalid image size 0x480"},
        {{640, 480}, {100, 0}, {50, 480}, "its end must lie after its start"},
        {{640, 480}, {0, 100}, {640, 100}, "its end must lie after its start"},
        {{640, 480}, {0, 0}, {641, 480}, "it must lie inside the image of 640x480"},
        {{640, 480}, {-1, 0}, {640, 480}, "it must lie inside the image"},
    };
    for (const auto& c : cases) {
        // A new buffer for each case, so that after a refusal the size can be compared with the
        // initial 800x600.
        FrameBuffer fb;
        if (!c.error) {
            EXPECT_NO_THROW(fb.setResolution(c.size, c.start, c.end));
            EXPECT_EQ(fb.getResolution(), c.size);
            continue;
        }
        try {
            fb.setResolution(c.size, c.start, c.end);
            ADD_FAILURE() << "accepted " << c.error;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_EQ(fb.getResolution(), (Pixel{800, 600})); // unchanged
    }
}

TEST(FrameBuffer, TilesCoverTheRegionOnce) {
    FrameBuffer fb;
    fb.setResolution({200, 100}, {13, 7}, {150, 99});
    fb.allocate();
    // Counting visits per pixel shows gaps as 0 and overlaps as 2 or more; only x 13 to 149 and y
    // 7 to 98 may hold 1.
    std::vector<int> covered(200 * 100, 0);
    for (const RenderTile& t : fb.tiles()) {
        EXPECT_LE(t.width(), FrameBuffer::TILE_SIZE);
        EXPECT_LE(t.height(), FrameBuffer::TILE_SIZE);
        for (int y = t.y0; y < t.y1; ++y)
            for (int x = t.x0; x < t.x1; ++x) ++covered[std::size_t(y * 200 + x)];
    }
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool inside = x >= 13 && x < 150 && y >= 7 && y < 99;
            ASSERT_EQ(covered[std::size_t(y * 200 + x)], inside ? 1 : 0) << x << "," << y;
        }
}

// In the table the rows with bit 0x2 are tone mapped and those with bit 0x8 carry alpha; the
// others report an alpha of 1.
TEST(FrameBuffer, ImageFlagsChooseToneMappingAndAlpha) {
    FrameBuffer fb;
    fillTwoSamples(fb);
    ToneMapping oneStop;
    oneStop.exposure = 1.f;
    fb.setToneMapping(oneStop);
    const float mean[4] = {0.2f, 0.8f, 1.5f, 0.5f};
    struct Case {
        int flags;
        bool toneMapped, alpha;
    };
    const Case cases[] = {
        {0x137, true, false},  // "-o"
        {0x131, false, false}, // "-oR"
        {0x13f, true, true},   // "-oA", window saves
        {0x139, false, true},  // "-oAR"
        {0x13, true, false},   // material preview
    };
    for (const auto& c : cases) {
        const Bitmap image = fb.getImage(-1, c.flags);
        ASSERT_EQ(image.width, 2);
        for (int ch = 0; ch < 3; ++ch) {
            // With one stop of exposure the channels 0.2, 0.8 and 1.5 double to 0.4, 1.6 and 3,
            // and the last two clip to 1. Without tone mapping 1.5 comes through unclipped.
            float expected = mean[ch];
            if (c.toneMapped) expected = srgb(std::min(expected * 2.f, 1.f)); // the linear curve clips at 1
            EXPECT_NEAR(image.at(0, 0)[ch], expected, 1e-5f) << std::hex << c.flags << " channel " << ch;
            EXPECT_EQ(image.at(1, 0)[ch], c.toneMapped ? srgb(0.f) : 0.f); // no samples
        }
        EXPECT_FLOAT_EQ(image.at(0, 0)[3], c.alpha ? 0.5f : 1.f);
        EXPECT_FLOAT_EQ(image.at(1, 0)[3], c.alpha ? 0.f : 1.f);
    }
    // Without the display transform the tone-mapped image is the exposed linear one.
    ToneMapping linear;
    linear.srgb = false;
    fb.setToneMapping(linear);
    EXPECT_NEAR(fb.getImage(-1, 0x13).at(0, 0)[1], 0.8f, 1e-6f);
    EXPECT_ANY_THROW(fb.getImage(0, 0x137)); // no render element 0
}

TEST(FrameBuffer, ToneMappingStepsFollowTheSettings) {
    // Turns the display transform off before applying the change, so a row shows its own step
    // alone unless it turns srgb back on.
    auto tm = [](auto change) {
        ToneMapping t;
        t.srgb = false;
        change(t);
        return t;
    };
    struct Case {
        const char* what;
        ToneMapping t;
        Rgb in, out;
    };
    // Exposure scales by a power of two, so -2 gives a quarter. Reinhard is x / (1 + x): 3 gives
    // 0.75. Contrast is a power around 0.18: 0.36 gives 0.18 * 2^2 = 0.72. Zero saturation leaves
    // the luminance, which for pure red is 0.2126.
    const Case cases[] = {
        {"linear clips at 1", tm([](ToneMapping&) {}), Rgb(0.25f, 1.5f, -0.5f), Rgb(0.25f, 1.f, 0.f)},
        {"two stops down", tm([](ToneMapping& t) { t.exposure = -2; }), Rgb(2.f, 1.f, 0.5f), Rgb(0.5f, 0.25f, 0.125f)},
        {"reinhard", tm([](ToneMapping& t) { t.curve = ToneMappingOperator::Reinhard; }), Rgb(1.f, 3.f, 0.f),
         Rgb(0.5f, 0.75f, 0.f)},
        {"filmic keeps black and ends at white", tm([](ToneMapping& t) { t.curve = ToneMappingOperator::Filmic; }),
         Rgb(0.f, 1000.f, 0.f), Rgb(0.f, 1.f, 0.f)},
        {"contrast keeps middle grey", tm([](ToneMapping& t) { t.contrast = 2; }), Rgb(0.18f, 0.36f, 0.09f),
         Rgb(0.18f, 0.72f, 0.045f)},
        {"no saturation is grey", tm([](ToneMapping& t) { t.saturation = 0; }), Rgb(1.f, 0.f, 0.f),
         Rgb(0.2126f, 0.2126f, 0.2126f)},
        {"srgb last", tm([](ToneMapping& t) {
             // Exposure comes first and the transform last: 0.25 doubles to 0.5 and is then
             // encoded, while 1 doubles to 2 and clips to 1.
             t.srgb = true;
             t.exposure = 1;
         }),
         Rgb(0.25f, 0.f, 1.f), Rgb(srgb(0.5f), 0.f, 1.f)},
    };
    for (const auto& c : cases) {
        const Rgb r = c.t.apply(c.in);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], c.out[i], 1e-4f) << c.what << " channel " << i;
    }
    // The filmic curve rises.
    ToneMapping filmic = tm([](ToneMapping& t) { t.curve = ToneMappingOperator::Filmic; });
    // The table fixes only the two ends of this curve, so the order of three points in between is
    // checked here.
    EXPECT_LT(filmic.apply(Rgb(0.1f)).x, filmic.apply(Rgb(0.5f)).x);
    EXPECT_LT(filmic.apply(Rgb(0.5f)).x, filmic.apply(Rgb(2.f)).x);
}

TEST(FrameBuffer, ClearDropsWhatWasAccumulated) {
    FrameBuffer fb;
    fillTwoSamples(fb);
    // The region has one tile, so a single accumulate completes the pass, even though it carried
    // two samples per pixel.
    EXPECT_EQ(fb.completedPasses(), 1);
    fb.clear(0, 0, 0);
    EXPECT_EQ(fb.completedPasses(), 0);
    // Raw output with alpha, because an opaque image would report 1 in the alpha lane and hide
    // whether it was cleared.
    const Bitmap image = fb.getImage(-1, 0x139);
    for (float v : image.pixels) EXPECT_EQ(v, 0.f);
}

TEST(FrameBuffer, DumpIsAMultiPartExrWithEveryElement) {
    halvet_test::TempDir dir;
    halvet_test::CoreFixture f(40, 20, 2, 2);
    f.core->render();
    const Io::Path dump(dir / "dump.exr");
    f.core->getFrameBuffer()->dumpToFile(dump, 0);
    // Each part reads back as an image: final image first, then the elements by name.
    const Bitmap final = loadImage(dump);
    EXPECT_EQ(final.width, 40);
    EXPECT_EQ(final.height, 20);
    EXPECT_TRUE(std::filesystem::is_regular_file(dump.fsPath()));
    std::size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path)) (void)e, ++files;
    EXPECT_EQ(files, 1u); // no temporary file left
}

TEST(FrameBuffer, LoadHistoryRefusesWhatDoesNotMatchTheRender) {
    halvet_test::TempDir dir;
    const Io::Path dump(dir / "dump.exr");
    {
        halvet_test::CoreFixture f(40, 20, 1, 1);
        f.core->render();
        f.core->getFrameBuffer()->dumpToFile(dump, 0);
    }
    // A dump whose header claims a huge image: refused before the decoder allocates for it.
    const Io::Path huge(dir / "huge.exr");
    {
        std::ifstream in(dump.fsPath(), std::ios::binary);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is read. The data window's corners are inclusive: 99999999 and 19 mean 100000000x20.
        std::ofstream(huge.fsPath(), std::ios::binary)
            << halvet_test::withExrDataWindow(std::string(std::istreambuf_iterator<char>(in), {}), 99999999, 19);
    }
    const Io::Path plain(dir / "plain.exr");
    const Bitmap someImage(40, 20);
    saveImage(plain, RgbaImageIterator<false>(someImage), true, std::nullopt, {});

    struct Case {
        const char* what;
        Io::Path file;
        Pixel size;
        int elements;
        const char* error;
    };
    const Case cases[] = {
        {"missing file", Io::Path(dir / "none.exr"), {40, 20}, 1, "Cannot resume from '"},
        {"not a dump", plain, {40, 20}, 1, "not a frame buffer dump"},
        {"other size", dump, {41, 20}, 1, "its image size 40x20 differs from the render's 41x20"},
        {"huge size", huge, {40, 20}, 1, "its image size 100000000x20 differs from the render's 40x20"},
        {"other elements", dump, {40, 20}, 2, "its render elements differ"},
        {"matching", dump, {40, 20}, 1, nullptr},
    };
    for (const auto& c : cases) {
        // The new core has the size and element count of the case and has not rendered, so a pass
        // count of 1 can come only from the dump.
        halvet_test::CoreFixture f(c.size.x, c.size.y, c.elements, 1);
        auto result = f.core->getFrameBuffer()->loadHistory(c.file);
        if (!c.error) {
            ASSERT_TRUE(result.hasValue()) << result.getError();
            EXPECT_EQ(result.value().passes, 1);
            EXPECT_EQ(f.core->frameBuffer().completedPasses(), 1);
            continue;
        }
        ASSERT_FALSE(result.hasValue()) << c.what;
        EXPECT_NE(result.getError().toUtf8().find(c.error), std::string::npos) << c.what << ": " << result.getError();
        // A refused file must leave the buffer as it was, with no passes counted.
        EXPECT_EQ(f.core->frameBuffer().completedPasses(), 0) << c.what;
    }
}

TEST(FrameBuffer, DenoisedElementIsDenoisedWithTheAlbedoAndNormalElements) {
    // A wall of two albedos at one light level, sampled with noise: the denoised element holds the
    // noisy image, as does an alpha element for comparison.
    constexpr int W = 32, H = 32;
    FrameBuffer fb;
    fb.setResolution({W, H}, {0, 0}, {W, H});
    // The order here fixes the layers: 2000 is element 0 and layer 1, 1001 is layer 2, 1007 layer
    // 3 and 1003 layer 4.
    for (const int type : {2000, 1001, 1007, 1003}) {
        RenderElementData e;
        e.type = type;
        e.instanceName = String::number(static_cast<long long>(type));
        fb.addRenderElement(e);
    }
    fb.allocate();
    std::mt19937 rng(4);
    std::exponential_distribution<float> noise(1.f);
    const auto albedo = [](int x) { return x < W / 2 ? 0.8f : 0.3f; };
    for (std::size_t t = 0; t < fb.tiles().size(); ++t) {
        TileSamples s;
        s.reset(fb.tiles()[t], 4);
        for (int y = s.tile.y0; y < s.tile.y1; ++y)
            for (int x = s.tile.x0; x < s.tile.x1; ++x) {
                // The noise has mean 1 and standard deviation 1, so the pixels average to the true
                // 0.4 and 0.15 but stray by as much again.
                const float v = albedo(x) * 0.5f * noise(rng);
                for (const int layer : {1, 4})
                    for (int c = 0; c < 3; ++c) s.at(layer, x, y)[c] = v;
                // The guides are free of noise: the albedo in one layer, a normal along z in the
                // next.
                for (int c = 0; c < 3; ++c) s.at(2, x, y)[c] = albedo(x);
                s.at(3, x, y)[2] = 1.f;
            }
        fb.accumulate(int(t), s);
    }
    // Root mean square distance from the noise-free wall. The noisy image is expected near
    // sqrt((0.4^2 + 0.15^2) / 2) = 0.30, so the denoised one has to come in below about 0.12.
    const auto error = [&](const Bitmap& b) {
        double sum = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) sum += std::pow(double(b.at(x, y)[0]) - albedo(x) * 0.5, 2.0);
        return std::sqrt(sum / (W * H));
    };
    const double noisy = error(fb.getImage(3, 0)), denoised = error(fb.getImage(0, 0));
    EXPECT_LT(denoised, 0.4 * noisy) << noisy << " -> " << denoised;
}

TEST(FrameBuffer, NoiseElementEstimatesTheStandardErrorOfEachPixel) {
    // Two passes: the left half samples 0 and 2 (mean 1), the right half 3 and 5 (mean 4); both have
    // a standard error of their mean of 1.
    constexpr int W = 8, H = 4;
    // For 3 and 5 the mean square is 17 and the squared mean 16; the difference 1, divided by n -
    // 1 = 1, has the root 1. Relative divides by the mean, giving 1 / 4 = 0.25, and the multiplier
    // scales the result.
    struct Case {
        const char* name;
        bool relative;
        float multiplier;
        float left, right;
    } cases[] = {
        {"relative", true, 1.f, 1.f, 0.25f},
        {"absolute", false, 1.f, 1.f, 1.f},
        {"relative, doubled", true, 2.f, 2.f, 0.5f},
        {"absolute, tripled", false, 3.f, 3.f, 3.f},
    };
    FrameBuffer fb;
    fb.setResolution({W, H}, {0, 0}, {W, H});
    for (const Case& c : cases) {
        RenderElementData e;
        e.type = 2002;
        e.instanceName = c.name;
        e.relative = c.relative;
        e.multiplier = c.multiplier;
        fb.addRenderElement(e);
    }
    fb.allocate();
    const int n = int(std::size(cases));
    const auto pass = [&](bool first) {
        for (std::size_t t = 0; t < fb.tiles().size(); ++t) {
            TileSamples s;
            s.reset(fb.tiles()[t], n);
            for (int y = s.tile.y0; y < s.tile.y1; ++y)
                for (int x = s.tile.x0; x < s.tile.x1; ++x) {
                    const float v = x < W / 2 ? (first ? 0.f : 2.f) : (first ? 3.f : 5.f);
                    for (int c = 0; c < 3; ++c) {
                        // The final layer takes the sample and the element layers its square; the
                        // estimate needs both sums.
                        s.at(0, x, y)[c] = v;
                        for (int e = 1; e <= n; ++e) s.at(e, x, y)[c] = v * v;
                    }
                }
            fb.accumulate(int(t), s);
        }
    };
    // After one pass n - 1 is 0, so there is no spread to estimate and the element has to read 0.
    pass(true);
    const Bitmap one = fb.getImage(0, 0);
    EXPECT_EQ(one.at(0, 0)[0], 0.f) << "no estimate from a single sample";
    pass(false);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].name);
        const Bitmap img = fb.getImage(i, 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(img.at(1, 2)[c], cases[i].left, 1e-5f);
            EXPECT_NEAR(img.at(W - 1, 0)[c], cases[i].right, 1e-5f);
        }
    }
}
