// The pixel sequence: stratified at every power of two, independent between dimension pairs and pixels.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "render/Sampling.h"

using namespace Brivel;
using namespace Brivel::Halvet::Render;

namespace {

Rng pixelSample(std::uint64_t key, std::uint32_t index) {
    Rng rng(7, int(index), 3, 4);
    rng.setSequence(key, index);
    return rng;
}

/// Whether the points fall 2^t in each elementary interval of volume 2^(t-k), for every shape.
bool isNet(const Stack<std::array<float, 4>>& points, int dims, int k, int t) {
    // Every split of k - t bits among the dimensions.
    const int bits = k - t;
    std::array<int, 4> split{};
    for (;;) {
        int used = 0;
        for (int d = 0; d + 1 < dims; ++d) used += split[std::size_t(d)];
        if (used <= bits) {
            split[std::size_t(dims - 1)] = bits - used;
            std::map<std::uint32_t, int> cells;
            for (const auto& p : points) {
                std::uint32_t cell = 0;
                for (int d = 0; d < dims; ++d)
                    cell = cell << split[std::size_t(d)] |
                           std::uint32_t(p[std::size_t(d)] * float(1u << split[std::size_t(d)]));
                ++cells[cell];
            }
            if (cells.size() != std::size_t(1) << bits) return false;
            for (const auto& [cell, count] : cells)
                if (count != 1 << t) return false;
        }
        int d = 0;
        while (d + 1 < dims && ++split[std::size_t(d)] > bits) split[std::size_t(d++)] = 0;
        if (d + 1 >= dims) return true;
    }
}

} // namespace

// The first 2^k points of every key fall 2^t in each elementary interval of volume 2^(t-k), for every shape:
// the two pairs of a group alone (t = 0 and 1) and together in four dimensions (t = 3), first the sequence
// unscrambled, then the pixel samples.
TEST(Sampler, EveryPrefixOfPowerOfTwoIsANet) {
    struct Case {
        int pair;
        bool group; // both pairs of the group (pair, pair + 1) in four dimensions
        int t;
    };
    for (int k : {2, 5, 8, 10}) {
        Stack<std::array<float, 4>> plain;
        for (std::uint32_t i = 0; i < 1u << k; ++i) {
            std::array<float, 4> p{};
            for (int d = 0; d < 4; ++d) p[std::size_t(d)] = Sobol::toUnit(Sobol::point(d, i));
            plain.push_back(p);
        }
        EXPECT_TRUE(isNet(plain, 4, k, std::min(k, 3))) << "unscrambled, k " << k;
        for (std::uint64_t key : {1ULL, 0x1234567890ULL, 987654321ULL})
            for (const Case& c :
                 {Case{0, false, 0}, Case{1, false, 1}, Case{0, true, 3}, Case{6, false, 0}, Case{35, false, 1},
                  Case{34, true, 3}, Case{Rng::SEQUENCE_PAIRS - 1, false, 1}, Case{Rng::SEQUENCE_PAIRS - 2, true, 3}}) {
                Stack<std::array<float, 4>> points;
                for (std::uint32_t i = 0; i < 1u << k; ++i) {
                    Rng rng = pixelSample(key, i);
                    const Vec2 a = rng.sample2(c.pair), b = c.group ? rng.sample2(c.pair + 1) : Vec2{0, 0};
                    for (float v : {a.x, a.y, b.x, b.y}) {
                        ASSERT_GE(v, 0.f);
                        ASSERT_LT(v, 1.f);
                    }
                    points.push_back({a.x, a.y, b.x, b.y});
                }
                EXPECT_TRUE(isNet(points, c.group ? 4 : 2, k, std::min(k, c.t)))
                    << "key " << key << " pair " << c.pair << (c.group ? " with the next" : "") << " k " << k;
            }
    }
}

// The first groups are stratified together: any number of one pair with any number of another forms a net
// whose t is that of the index maps' projection.
TEST(Sampler, SharedGroupsAreStratifiedTogether) {
    struct Case {
        int pairA, pairB, t;
    };
    for (int k : {4, 6, 8, 10})
        for (std::uint64_t key : {1ULL, 0x1234567890ULL})
            for (const Case& c : {Case{0, 4, 3}, Case{0, 6, 4}, Case{4, 6, 4}, Case{4, 8, 3}, Case{6, 8, 4},
                                  Case{0, 34, 3}, Case{32, 34, 5}}) {
                Stack<std::array<float, 4>> points[4];
                for (std::uint32_t i = 0; i < 1u << k; ++i) {
                    Rng rng = pixelSample(key, i);
                    const Vec2 a = rng.sample2(c.pairA), b = rng.sample2(c.pairB);
                    points[0].push_back({a.x, b.x, 0, 0});
                    points[1].push_back({a.x, b.y, 0, 0});
                    points[2].push_back({a.y, b.x, 0, 0});
                    points[3].push_back({a.y, b.y, 0, 0});
                }
                for (int n = 0; n < 4; ++n)
                    EXPECT_TRUE(isNet(points[n], 2, k, std::min(k, c.t)))
                        << "key " << key << " pairs " << c.pairA << " and " << c.pairB << ", numbers " << n << " k "
                        << k;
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
    for (const Case& c : {Case{"pairs 0 and 1, one group", 0, 1, false}, Case{"pairs 2 and 9", 2, 9, false},
                          Case{"pairs 40 and 47", 40, 47, false}, Case{"one pair, neighbouring pixels", 3, 3, true}})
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

// Pairs past the sequence and a stream without one fall back to the pixel's own random numbers; making the
// sequence's numbers beforehand takes none of them.
TEST(Sampler, PairsPastTheSequenceUseTheStream) {
    const Vec2 expected = Rng(7, 2, 3, 4).uniform2();
    Rng plain(7, 2, 3, 4), sequenced(7, 2, 3, 4);
    sequenced.setSequence(5, 2);
    plain.prepare(0);
    sequenced.prepare(0);
    for (Rng* rng : {&plain, &sequenced}) {
        const Vec2 v = rng->sample2(Rng::SEQUENCE_PAIRS);
        EXPECT_EQ(v.x, expected.x);
        EXPECT_EQ(v.y, expected.y);
    }
}

// A pass's shared digits give every pixel the numbers it makes alone, for indices past the maps' sixteen columns
// and for any order of reading the pairs: forwards (each block made ahead), backwards, and jumping back and
// forth across blocks, after the stream served another sequence.
TEST(Sampler, SharedDigitsGiveThePixelsOwnNumbers) {
    const auto forwards = [](int n) { return n; };
    const auto backwards = [](int n) { return Rng::SEQUENCE_PAIRS - 1 - n; };
    const auto jumping = [](int n) { return (9 + n * 23) % Rng::SEQUENCE_PAIRS; };
    const std::array<int (*)(int), 3> orders{+forwards, +backwards, +jumping};
    for (std::uint32_t index : {0u, 1u, 5u, 255u, 256u, 65535u, 65536u, 0x12345678u, 0xffffffffu}) {
        const Sobol::SharedDigits shared(index);
        for (std::uint64_t key : {1ULL, 0x1234567890ULL, 0xfedcba9876543210ULL})
            for (const auto order : orders) {
                Rng alone = pixelSample(key, index), sharing(7, int(index), 3, 4);
                sharing.setSequence(key + 1, shared);
                for (int pair : {0, 5}) sharing.sample2(pair); // the block of pair 9 made ahead
                sharing.setSequence(key, shared);
                for (int n = 0; n < Rng::SEQUENCE_PAIRS; ++n) {
                    const int pair = order(n);
                    const Vec2 a = alone.sample2(pair), b = sharing.sample2(pair);
                    ASSERT_EQ(a.x, b.x) << "index " << index << " key " << key << " pair " << pair;
                    ASSERT_EQ(a.y, b.y) << "index " << index << " key " << key << " pair " << pair;
                }
            }
    }
}

// The machine's widest vector unit and the narrowest scramble to the same numbers, so an image does not depend
// on the processor that renders it.
TEST(Sampler, EveryVectorUnitScramblesAlike) {
    Rng source(3, 0, 0, 0);
    for (int n = 0; n < 4000; ++n) {
        const std::uint32_t key = source.next();
        const int group = int(source.next() % 64u);
        std::uint32_t digits[8];
        for (std::uint32_t& d : digits) d = source.next();
        float best[8], portable[8];
        Sobol::scramble(key, group, digits, best);
        Sobol::scramblePortable(key, group, digits, portable);
        for (int d = 0; d < 8; ++d) ASSERT_EQ(best[d], portable[d]) << "key " << key << " group " << group;
    }
}
