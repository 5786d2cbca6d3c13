// The pixel sequence: stratified at every power of two, independent between dimension pairs and pixels.
#include <gtest/gtest.h>

#include <set>

#include "render/Sampling.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;

namespace {

Rng pixelSample(std::uint64_t key, std::uint32_t index) {
    Rng rng(7, int(index), 3, 4);
    rng.setSequence(key, index);
    return rng;
}

} // namespace

// The first 2^k samples of a pair fall one in each elementary interval of area 2^-k, for every shape.
TEST(Sampler, EveryPrefixOfPowerOfTwoIsANet) {
    for (std::uint64_t key : {1ULL, 0x1234567890ULL, 987654321ULL})
        for (int pair : {0, 1, 5, Rng::SEQUENCE_PAIRS - 1})
            for (int k : {2, 5, 8}) {
                const std::uint32_t n = 1u << k;
                for (int xBits = 0; xBits <= k; ++xBits) {
                    std::set<std::uint32_t> cells;
                    for (std::uint32_t i = 0; i < n; ++i) {
                        const Vec2 p = pixelSample(key, i).sample2(pair);
                        ASSERT_GE(p.x, 0.f);
                        ASSERT_LT(p.x, 1.f);
                        ASSERT_GE(p.y, 0.f);
                        ASSERT_LT(p.y, 1.f);
                        const auto cx = std::uint32_t(p.x * float(1u << xBits));
                        const auto cy = std::uint32_t(p.y * float(1u << (k - xBits)));
                        cells.insert(cx << (k - xBits) | cy);
                    }
                    EXPECT_EQ(cells.size(), n)
                        << "key " << key << " pair " << pair << " k " << k << " x bits " << xBits;
                }
            }
}

// Two pairs of one sample, and one pair of two pixels, must be independent: a quadrant's share of the points
// (x of one, x of the other) over many pixels is a quarter, whatever the sample index.
TEST(Sampler, PairsAndPixelsAreIndependent) {
    struct Case {
        const char* what;
        int pairA, pairB;
        bool otherPixel;
    };
    for (const Case& c : {Case{"pairs 0 and 1", 0, 1, false}, Case{"pairs 2 and 9", 2, 9, false},
                          Case{"one pair, neighbouring pixels", 3, 3, true}})
        for (std::uint32_t index : {0u, 1u, 17u}) {
            const int pixels = 20000;
            int inQuadrant = 0;
            double product = 0;
            for (int p = 0; p < pixels; ++p) {
                const std::uint64_t key = mix64(std::uint64_t(p));
                Rng a = pixelSample(key, index);
                Rng b = pixelSample(c.otherPixel ? mix64(std::uint64_t(p) + 0x10000) : key, index);
                const float x = a.sample1(c.pairA), y = b.sample1(c.pairB);
                inQuadrant += x < 0.5f && y < 0.5f;
                product += double(x) * double(y);
            }
            EXPECT_NEAR(double(inQuadrant) / pixels, 0.25, 0.015) << c.what << ", sample " << index;
            EXPECT_NEAR(product / pixels, 0.25, 0.01) << c.what << ", sample " << index;
        }
}

TEST(Sampler, SameKeyAndIndexGiveTheSamePoint) {
    const Vec2 a = pixelSample(42, 9).sample2(4), b = pixelSample(42, 9).sample2(4);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    const Vec2 other = pixelSample(43, 9).sample2(4);
    EXPECT_FALSE(a.x == other.x && a.y == other.y);
}

// Pairs past the sequence and a stream without one fall back to the pixel's own random numbers.
TEST(Sampler, PairsPastTheSequenceUseTheStream) {
    Rng plain(7, 2, 3, 4), sequenced(7, 2, 3, 4);
    sequenced.setSequence(5, 2);
    const Vec2 a = plain.sample2(Rng::SEQUENCE_PAIRS), b = sequenced.sample2(Rng::SEQUENCE_PAIRS);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
}
