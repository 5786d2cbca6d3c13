#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "HalvetCore/TextureSampler.h"
#include "core/ImageTexture.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

SharedPtr<const ImageTexture> u8Image(int w, int h, int channels, const std::vector<std::uint8_t>& samples) {
    Io::DecodedImage d;
    d.width = w;
    d.height = h;
    d.channels = channels;
    d.type = Io::SampleType::U8;
    d.bytes.assign(samples.begin(), samples.end());
    return makeSharedPtr<ImageTexture>(std::move(d));
}

SharedPtr<const ImageTexture> floatImage(int w, int h, int channels, const std::vector<float>& samples) {
    Io::DecodedImage d;
    d.width = w;
    d.height = h;
    d.channels = channels;
    d.type = Io::SampleType::F32;
    d.bytes.resize(samples.size() * 4);
    std::memcpy(d.bytes.data(), samples.data(), d.bytes.size());
    return makeSharedPtr<ImageTexture>(std::move(d));
}

/// A row of four grey float texels 0, 1, 2, 3 from left to right.
SharedPtr<const ImageTexture> ramp() { return floatImage(4, 1, 1, {0, 1, 2, 3}); }

TextureSampler sampler(SharedPtr<const ImageTexture> img, TextureFilter filter = TextureFilter::Nearest,
                       UvMapper::WrapMode wrap = UvMapper::WrapMode::Repeat) {
    TextureSamplerSettings s;
    s.filter = filter;
    s.wrapU = s.wrapV = wrap;
    return TextureSampler(std::move(img), s);
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

} // namespace

TEST(TextureSampler, TransferCurves) {
    // 8-bit 128 and a float 0.5, under each gamma setting.
    struct Case {
        float gamma;
        float u8Expected;
        float floatExpected;
    };
    const float srgb128 = std::pow((128.f / 255.f + 0.055f) / 1.055f, 2.4f);
    const Case cases[] = {
        {-1, srgb128, 0.5f},                                         // not given: sRGB for 8 bits, float stays linear
        {1, 128.f / 255.f, 0.5f},                                    // linear
        {2.2f, std::pow(128.f / 255.f, 2.2f), std::pow(0.5f, 2.2f)}, // a plain power curve, for float images too
        {0, srgb128, 0.5f},                                          // no power of 0 or below: as not given
        {-3, srgb128, 0.5f},
        {NaN, srgb128, 0.5f},
        {Inf, srgb128, 0.5f},
    };
    const auto img8 = u8Image(1, 1, 1, {128});
    const auto imgF = floatImage(1, 1, 1, {0.5f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        TextureSamplerSettings s;
        s.gamma = c.gamma;
        const Vec4 a = TextureSampler(img8, s).lookup({0.5f, 0.5f});
        const Vec4 b = TextureSampler(imgF, s).lookup({0.5f, 0.5f});
        EXPECT_NEAR(a.x, c.u8Expected, 1e-5f);
        EXPECT_NEAR(b.x, c.floatExpected, 1e-5f);
        EXPECT_EQ(a.w, 1.f);
        EXPECT_EQ(a.x, a.z);
    }
    EXPECT_NEAR(srgbToLinear(0.02f), 0.02f / 12.92f, 1e-7f);
    EXPECT_NEAR(srgbToLinear(1.f), 1.f, 1e-6f);
}

TEST(TextureSampler, FiltersAndWrapModes) {
    struct Case {
        TextureFilter filter;
        UvMapper::WrapMode wrap;
        float u;
        float expected;
    };
    // Texel centres of the ramp lie at u = 0.125, 0.375, 0.625, 0.875.
    const Case cases[] = {
        {TextureFilter::Nearest, UvMapper::WrapMode::Repeat, 0.30f, 1},
        {TextureFilter::Nearest, UvMapper::WrapMode::Repeat, 1.30f, 1},
        {TextureFilter::Nearest, UvMapper::WrapMode::Repeat, -0.70f, 1},
        {TextureFilter::Nearest, UvMapper::WrapMode::Mirror, 1.30f, 2}, // 1.3 mirrors to 0.7
        {TextureFilter::Nearest, UvMapper::WrapMode::Clamp, 1.30f, 3},
        {TextureFilter::Nearest, UvMapper::WrapMode::Clamp, -5.0f, 0},
        {TextureFilter::Nearest, UvMapper::WrapMode::Clamp, 1.0f, 3}, // the right edge stays on the last texel
        {TextureFilter::Bilinear, UvMapper::WrapMode::Repeat, 0.25f, 0.5f},
        {TextureFilter::Bilinear, UvMapper::WrapMode::Repeat, 0.375f, 1},
        {TextureFilter::Bilinear, UvMapper::WrapMode::Repeat, 0.0f,
         1.5f}, // halfway between the last and the first texel
        {TextureFilter::Bilinear, UvMapper::WrapMode::Clamp, 0.0f, 0},
        {TextureFilter::Bilinear, UvMapper::WrapMode::Mirror, 0.0f, 0},
        {TextureFilter::Bicubic, UvMapper::WrapMode::Clamp, 0.375f, 1},  // passes through the texels
        {TextureFilter::Bicubic, UvMapper::WrapMode::Clamp, 0.5f, 1.5f}, // and is exact on a straight ramp
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << int(c.filter) << " wrap " << int(c.wrap) << " u " << c.u);
        EXPECT_NEAR(sampler(ramp(), c.filter, c.wrap).lookup({c.u, 0.5f}).x, c.expected, 1e-5f);
    }
    // Bicubic overshoot never makes a colour negative.
    const auto step = floatImage(4, 1, 1, {0, 0, 1, 1});
    for (float u = 0; u <= 1; u += 0.01f)
        EXPECT_GE(sampler(step, TextureFilter::Bicubic, UvMapper::WrapMode::Clamp).lookup({u, 0.5f}).x, 0.f);
}

TEST(TextureSampler, ImageRowsRunFromTheTopAndAlphaIsTheFourthLane) {
    // 1 x 2 rgba: the top row red and opaque, the bottom row blue and half transparent.
    const auto img = u8Image(1, 2, 4, {255, 0, 0, 255, 0, 0, 255, 128});
    TextureSamplerSettings s;
    s.filter = TextureFilter::Nearest;
    s.gamma = 1;
    const TextureSampler t(img, s);
    const Vec4 top = t.lookup({0.5f, 0.75f}), bottom = t.lookup({0.5f, 0.25f});
    EXPECT_EQ(top.x, 1.f);
    EXPECT_EQ(top.w, 1.f);
    EXPECT_EQ(bottom.z, 1.f);
    EXPECT_NEAR(bottom.w, 128.f / 255.f, 1e-6f);
    // Alpha is never put through the colour curve.
    s.gamma = -1;
    EXPECT_NEAR(TextureSampler(img, s).lookup({0.5f, 0.25f}).w, 128.f / 255.f, 1e-6f);
}

TEST(TextureSampler, CropAndPlacement) {
    // 4 x 4 float image whose texel (x, y) from the top holds 10 * y + x.
    std::vector<float> v;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) v.push_back(float(10 * y + x));
    const auto img = floatImage(4, 4, 1, v);
    TextureSamplerSettings s;
    s.filter = TextureFilter::Nearest;
    s.cropEnabled = true;
    s.crop = {0.5f, 0.5f, 1.f, 1.f}; // the upper right quarter: texels x 2..3, rows 0..1
    const TextureSampler cropped(img, s);
    EXPECT_EQ(cropped.lookup({0.1f, 0.9f}).x, 2.f);
    EXPECT_EQ(cropped.lookup({0.9f, 0.1f}).x, 13.f);
    // Bilinear filtering at the crop's edge does not bleed in texels from outside it.
    s.filter = TextureFilter::Bilinear;
    EXPECT_EQ(TextureSampler(img, s).lookup({0.f, 0.999f}).x, 2.f);

    s = {};
    s.filter = TextureFilter::Nearest;
    s.placementEnabled = true;
    s.placement = {0.25f, 0.25f, 0.75f, 0.75f};
    const TextureSampler placed(img, s);
    EXPECT_EQ(placed.lookup({0.26f, 0.74f}).x, 0.f);
    EXPECT_EQ(placed.lookup({0.74f, 0.26f}).x, 33.f);
    EXPECT_EQ(placed.lookup({0.26f, 0.74f}).w, 1.f);
    for (const Vec2 outside : {Vec2{0.1f, 0.5f}, Vec2{0.5f, 0.9f}, Vec2{0.8f, 0.8f}}) {
        const Vec4 c = placed.lookup(outside);
        EXPECT_EQ(c.w, 0.f);
        EXPECT_EQ(c.x, 0.f);
    }
}

TEST(TextureSampler, BadRectanglesAndCoordinatesNeverReadOutsideTheImage) {
    std::vector<float> v(9);
    for (int i = 0; i < 9; ++i) v[std::size_t(i)] = float(i + 1);
    const auto img = floatImage(3, 3, 1, v);
    const TextureRect rects[] = {
        {-1, -1, 2, 2},
        {NaN, NaN, NaN, NaN},
        {0.9f, 0.8f, 0.1f, 0.2f},
        {0.5f, 0.5f, 0.5f, 0.5f},
        {Inf, -Inf, -Inf, Inf},
        {0, 0, 0, 1},
        {1, 1, 1, 1},
    };
    const float coords[] = {0, 0.5f, 1, -0.25f, 7.5f, -1e30f, 1e30f, NaN, Inf, -Inf};
    for (const TextureRect& r : rects)
        for (bool crop : {true, false})
            for (TextureFilter f : {TextureFilter::Nearest, TextureFilter::Bilinear, TextureFilter::Bicubic})
                for (UvMapper::WrapMode w :
                     {UvMapper::WrapMode::Clamp, UvMapper::WrapMode::Repeat, UvMapper::WrapMode::Mirror}) {
                    TextureSamplerSettings s;
                    s.filter = f;
                    s.wrapU = s.wrapV = w;
                    (crop ? s.cropEnabled : s.placementEnabled) = true;
                    (crop ? s.crop : s.placement) = r;
                    const TextureSampler t(img, s);
                    const TextureRect& m = crop ? t.settings().crop : t.settings().placement;
                    EXPECT_TRUE(m.startX >= 0 && m.startX <= m.endX && m.endX <= 1 && m.startY >= 0 &&
                                m.startY <= m.endY && m.endY <= 1);
                    for (float u : coords)
                        for (float vv : coords)
                            for (float fp : {0.f, 0.3f, 5.f, NaN, Inf}) {
                                const Vec4 c = t.lookup({u, vv}, {fp, fp});
                                ASSERT_TRUE(std::isfinite(c.x) && std::isfinite(c.w)) << u << " " << vv << " " << fp;
                                // Inside the image's range; the bicubic curve may overshoot it but stays non-negative.
                                if (f == TextureFilter::Bicubic)
                                    ASSERT_GE(c.x, 0.f);
                                else
                                    ASSERT_TRUE(c.x == 0 || (c.x >= 1 && c.x <= 9))
                                        << c.x << " " << u << " " << vv << " " << fp;
                                const Vec2 sl = t.slope({u, vv}, {fp, fp});
                                ASSERT_TRUE(std::isfinite(sl.x) && std::isfinite(sl.y));
                            }
                }
    // A reversed rectangle is turned round, out-of-range values are clamped, NaN takes the default.
    TextureSamplerSettings s;
    s.cropEnabled = true;
    s.crop = {0.75f, NaN, 0.25f, 3.f};
    EXPECT_EQ(TextureSampler(img, s).settings().crop, (TextureRect{0.25f, 0.f, 0.75f, 1.f}));
    // An empty placement places nothing.
    s = {};
    s.placementEnabled = true;
    s.placement = {0.5f, 0.2f, 0.5f, 0.8f};
    EXPECT_EQ(TextureSampler(img, s).lookup({0.5f, 0.5f}).w, 0.f);
}

TEST(TextureSampler, FootprintAveragesOverSmallerLevels) {
    // 8 x 8 one-texel checker of 0 and 1.
    std::vector<float> v;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) v.push_back(float((x + y) % 2));
    const auto img = floatImage(8, 8, 1, v);
    EXPECT_EQ(img->levels().size(), 4u);
    const TextureSampler t = sampler(img, TextureFilter::Bilinear);
    // A point lookup at a texel centre sees that texel; a footprint of two texels or more sees the average.
    const Vec2 centre{1.5f / 8, 6.5f / 8}; // texel (1, 1) from the top
    EXPECT_EQ(t.lookup(centre).x, 0.f);
    EXPECT_EQ(t.lookup(centre, {0.1f / 8, 0.1f / 8}).x, 0.f);
    EXPECT_NEAR(t.lookup(centre, {2.f / 8, 2.f / 8}).x, 0.5f, 1e-6f);
    EXPECT_NEAR(t.lookup({0.3f, 0.6f}, {1.f, 1.f}).x, 0.5f, 1e-6f);
    EXPECT_NEAR(t.lookup({0.3f, 0.6f}, {100.f, 0.f}).x, 0.5f, 1e-6f);
    // Between one and two texels the result moves smoothly from the texel towards the average.
    const float partial = t.lookup(centre, {1.4f / 8, 0}).x;
    EXPECT_GT(partial, 0.f);
    EXPECT_LT(partial, 0.5f);
}

TEST(TextureSampler, SlopeFollowsTheImage) {
    // Brightness grows to the right by 0.1 per texel and does not change upwards.
    std::vector<float> v;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) v.push_back(0.1f * float(x));
    const TextureSampler t = sampler(floatImage(8, 4, 1, v), TextureFilter::Bilinear, UvMapper::WrapMode::Clamp);
    const Vec2 s = t.slope({0.5f, 0.5f});
    EXPECT_NEAR(s.x, 0.1f, 1e-5f);
    EXPECT_NEAR(s.y, 0.f, 1e-6f);
    // Turned upside down: brightness grows downwards in the file, so it falls with v.
    std::vector<float> w;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) w.push_back(0.1f * float(y));
    EXPECT_NEAR(
        sampler(floatImage(4, 8, 1, w), TextureFilter::Bilinear, UvMapper::WrapMode::Clamp).slope({0.5f, 0.5f}).y,
        -0.1f, 1e-5f);
}

TEST(TextureSampler, WithoutAnImageEveryLookupIsTransparent) {
    const TextureSampler empty;
    EXPECT_FALSE(empty.hasImage());
    const Vec4 c = empty.lookup({0.5f, 0.5f});
    EXPECT_EQ(c.x, 0.f);
    EXPECT_EQ(c.w, 0.f);
    const auto failed = makeSharedPtr<ImageTexture>(Io::ImageReadStatus::Unreadable, String("gone"));
    EXPECT_FALSE(TextureSampler(failed, {}).hasImage());
}
