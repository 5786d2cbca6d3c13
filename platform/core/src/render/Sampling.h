#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "Brivel/Common.h"
#include "Brivel/Math.h"

namespace Brivel::Halvet::Render {

inline constexpr float INV_PI = 0.318309886f;
inline constexpr float TWO_PI = 6.28318531f;

/// 64-bit mix (splitmix finaliser).
inline std::uint64_t mix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

/// Owen-scrambled Sobol' points in four dimensions, padded to any number of them by shuffling the index per
/// group of four. Scrambling the index in reversed bit order maps every aligned block of 2^k indices onto
/// another such block, so the first 2^k points of a group keep the net properties of the sequence: dimensions
/// 0 and 1 form a (0, k, 2)-net, 2 and 3 a (1, k, 2)-net, all four a (3, k, 4)-net.
namespace Sobol {

constexpr std::uint32_t reverseBits(std::uint32_t x) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
    return __builtin_bswap32(x);
}

/// A hash in which every bit depends only on the bits below it: applied to reversed bits, a nested uniform
/// scramble.
inline std::uint32_t nestedHash(std::uint32_t x, std::uint32_t seed) {
    x += seed;
    x ^= x * 0x6c50b47cu;
    x ^= x * 0xb82f1e52u;
    x ^= x * 0xc7afe638u;
    x ^= x * 0x8d22f6e6u;
    return x;
}

/// The generator matrices of dimensions 1 to 3 (the primitive polynomials x + 1, x^2 + x + 1 and x^3 + x + 1;
/// dimension 0 is the bit reversal), applied a byte of the index at a time, with the result's bits reversed.
struct Matrices {
    std::uint32_t t[3][4][256] = {};
    constexpr Matrices() {
        struct Polynomial {
            int degree;
            std::uint32_t inner; // the coefficients between the highest and the lowest
            std::uint32_t m[3];
        };
        const Polynomial polynomials[3] = {{1, 0, {1, 0, 0}}, {2, 1, {1, 3, 0}}, {3, 1, {1, 3, 1}}};
        for (int d = 0; d < 3; ++d) {
            const Polynomial& p = polynomials[d];
            std::uint32_t v[32] = {};
            for (int k = 0; k < 32; ++k) {
                if (k < p.degree) {
                    v[k] = p.m[k] << (31 - k);
                    continue;
                }
                v[k] = v[k - p.degree] ^ (v[k - p.degree] >> p.degree);
                for (int j = 1; j < p.degree; ++j)
                    if (p.inner >> (p.degree - 1 - j) & 1u) v[k] ^= v[k - j];
            }
            for (int b = 0; b < 4; ++b)
                for (std::uint32_t i = 0; i < 256; ++i) {
                    std::uint32_t r = 0;
                    for (int k = 0; k < 8; ++k)
                        if (i >> k & 1u) r ^= v[b * 8 + k];
                    t[d][b][i] = reverseBits(r);
                }
        }
    }
    /// Dimension d (1 to 3) of point `index`, its bits reversed.
    constexpr std::uint32_t reversed(int d, std::uint32_t index) const {
        const auto& m = t[d - 1];
        return m[0][index & 255u] ^ m[1][index >> 8 & 255u] ^ m[2][index >> 16 & 255u] ^ m[3][index >> 24];
    }
};
inline constexpr Matrices MATRICES{};

/// Linear maps of the index, one a group of the shared point (see Rng::sample2). Each keeps every aligned
/// block of 2^k indices (index bit l moves only bits up to l, and keeps bit l), so each group's first 2^k points
/// keep the net properties above; they were chosen by search for low t-values of the two-dimensional
/// projections across groups, with the pixel's pair and the next groups' first. Columns above the sixteenth
/// are those of the identity.
inline constexpr int SHARED_GROUPS = 18;
inline constexpr std::uint32_t INDEX_COLUMNS[SHARED_GROUPS][16] = {
    {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000,
     0x4000, 0x8000},
    {0x0001, 0x0003, 0x0007, 0x000f, 0x0014, 0x0020, 0x0040, 0x00b1, 0x010f, 0x02e0, 0x06c2, 0x0955, 0x163a, 0x24d2,
     0x4354, 0x950f},
    {0x0001, 0x0002, 0x0007, 0x0009, 0x001d, 0x003b, 0x0068, 0x00b2, 0x0109, 0x0343, 0x05cb, 0x08b6, 0x159f, 0x377e,
     0x73ad, 0x9074},
    {0x0001, 0x0002, 0x0007, 0x000d, 0x0017, 0x0026, 0x0056, 0x00ff, 0x0196, 0x03b8, 0x04e5, 0x0ffb, 0x14c1, 0x34bb,
     0x404e, 0xc31d},
    {0x0001, 0x0002, 0x0005, 0x000c, 0x001c, 0x0020, 0x0056, 0x009d, 0x0154, 0x03a7, 0x0452, 0x0ee6, 0x1d93, 0x2f19,
     0x5b1a, 0xfea0},
    {0x0001, 0x0003, 0x0006, 0x000d, 0x0017, 0x0025, 0x007d, 0x00fb, 0x0177, 0x0399, 0x04eb, 0x0f0f, 0x1051, 0x3447,
     0x631a, 0xbd51},
    {0x0001, 0x0003, 0x0004, 0x000a, 0x0013, 0x0037, 0x007b, 0x0086, 0x014c, 0x02e1, 0x05e9, 0x0f9f, 0x10e6, 0x281b,
     0x44f3, 0x844e},
    {0x0001, 0x0002, 0x0006, 0x000b, 0x001d, 0x003f, 0x004d, 0x00f1, 0x013f, 0x03b7, 0x0706, 0x0ffa, 0x1b95, 0x23e5,
     0x5800, 0xd8d6},
    {0x0001, 0x0003, 0x0006, 0x000a, 0x001a, 0x003d, 0x0074, 0x00fa, 0x0157, 0x0272, 0x0530, 0x0c2f, 0x17dd, 0x303a,
     0x781d, 0xd9a7},
    {0x0001, 0x0002, 0x0006, 0x000f, 0x001c, 0x0035, 0x0043, 0x00eb, 0x0191, 0x037c, 0x050e, 0x0eb5, 0x1af4, 0x36c5,
     0x42af, 0xf964},
    {0x0001, 0x0002, 0x0005, 0x000b, 0x001a, 0x0035, 0x0058, 0x00d7, 0x014e, 0x029f, 0x041d, 0x0a2c, 0x16a6, 0x21e5,
     0x47cf, 0xba29},
    {0x0001, 0x0003, 0x0004, 0x000c, 0x001b, 0x003d, 0x0073, 0x00a9, 0x01fe, 0x027d, 0x0417, 0x0a9b, 0x1f04, 0x27a5,
     0x7ac7, 0xdb35},
    {0x0001, 0x0003, 0x0005, 0x000d, 0x0012, 0x0030, 0x0079, 0x00f6, 0x0182, 0x0388, 0x0421, 0x0ec8, 0x10dc, 0x3f0e,
     0x4260, 0x841d},
    {0x0001, 0x0002, 0x0004, 0x000f, 0x0011, 0x0033, 0x007f, 0x00e8, 0x0106, 0x0330, 0x07a6, 0x0836, 0x1c24, 0x3363,
     0x688d, 0xadf8},
    {0x0001, 0x0003, 0x0006, 0x000d, 0x001e, 0x0020, 0x0072, 0x009f, 0x0176, 0x036b, 0x041f, 0x0a1c, 0x1584, 0x3cbc,
     0x78bb, 0xf0ba},
    {0x0001, 0x0003, 0x0005, 0x000a, 0x0013, 0x002b, 0x0043, 0x0081, 0x01ee, 0x03bb, 0x0426, 0x0f9d, 0x1a64, 0x2e55,
     0x597c, 0xd366},
    {0x0001, 0x0002, 0x0005, 0x000e, 0x001d, 0x002f, 0x004b, 0x00b6, 0x015e, 0x03b1, 0x06a7, 0x0ac6, 0x1b70, 0x3986,
     0x7507, 0xa243},
    {0x0001, 0x0003, 0x0007, 0x0008, 0x001d, 0x003e, 0x0059, 0x00da, 0x011b, 0x0238, 0x0487, 0x0f60, 0x1e3f, 0x2da3,
     0x7b9b, 0xc296},
};
struct IndexMaps {
    std::uint32_t t[SHARED_GROUPS][2][256] = {};
    constexpr IndexMaps() {
        for (int g = 0; g < SHARED_GROUPS; ++g)
            for (int b = 0; b < 2; ++b)
                for (std::uint32_t i = 0; i < 256; ++i) {
                    std::uint32_t r = 0;
                    for (int k = 0; k < 8; ++k)
                        if (i >> k & 1u) r ^= INDEX_COLUMNS[g][b * 8 + k];
                    t[g][b][i] = r;
                }
    }
    /// The index of point `index` in group g.
    constexpr std::uint32_t map(int g, std::uint32_t index) const {
        return (index & 0xffff0000u) ^ t[g][0][index & 255u] ^ t[g][1][index >> 8 & 255u];
    }
};
inline constexpr IndexMaps INDEX_MAPS{};

/// Dimension d (0 to 3) of point `index`, unscrambled.
inline std::uint32_t point(int d, std::uint32_t index) {
    return reverseBits(d == 0 ? index : MATRICES.reversed(d, index));
}

/// Dimensions 0 to 3 of point `index`, unscrambled, their bits reversed.
inline void reversedPoint(std::uint32_t index, std::uint32_t* out) {
    out[0] = index;
    for (int d = 1; d < 4; ++d) out[d] = MATRICES.reversed(d, index);
}

inline float toUnit(std::uint32_t x) { return float(x >> 8) * (1.f / 16777216.f); }

/// A 32-bit mix of good avalanche.
inline std::uint32_t mix32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}

/// The seed of group `group` of the pixel whose scramble key is `key` mixes the key stepped by GROUP_STEP a group.
inline constexpr std::uint32_t GROUP_STEP = 0x9e3779b9u;
inline std::uint32_t groupSeed(std::uint32_t key, int group) { return mix32(key + std::uint32_t(group) * GROUP_STEP); }

/// What mixes a group's seed into each of its dimensions' own: the scramble of a dimension's first k digits
/// depends on its seed's low k bits, so each dimension's seed is mixed on its own, which makes the scrambles of
/// one point's dimensions independent.
inline constexpr std::uint32_t DIMENSION_SALTS[4] = {0x3c6ef372u, 0x846ca68bu, 0xb5297a4du, 0x7f4a7c15u};

/// The points of groups `group` and `group` + 1 of the pixel whose scramble key is `key`, from their unscrambled
/// digits (`digits`: the reversed bits of dimensions 0 to 3 of the first group, then of the second): each
/// dimension's own nested scramble, seeded by its group's seed mixed with its salt, bits reversed to the number.
void scramble(std::uint32_t key, int group, const std::uint32_t* digits, float* out);
/// The same on the narrowest vector unit; scramble takes a wider one where the machine has it, to the same numbers.
void scramblePortable(std::uint32_t key, int group, const std::uint32_t* digits, float* out);

/// What every pixel's point of sample `index` shares: the shared groups' unscrambled digits. Made once for a
/// pass, it leaves each pixel only its scramble.
class SharedDigits {
public:
    explicit SharedDigits(std::uint32_t index) : mIndex(index), mReversedIndex(reverseBits(index)) {
        for (int g = 0; g < SHARED_GROUPS; ++g) reversedPoint(INDEX_MAPS.map(g, index), mDigits + 4 * g);
    }
    std::uint32_t index() const { return mIndex; }
    std::uint32_t reversedIndex() const { return mReversedIndex; }
    /// The digits of group g, then of the groups after it.
    const std::uint32_t* group(int g) const { return mDigits + 4 * g; }

private:
    std::uint32_t mIndex, mReversedIndex;
    std::uint32_t mDigits[SHARED_GROUPS * 4];
};

} // namespace Sobol

/// The random stream of one pixel in one pass: the same seed, pass and pixel always give the same numbers,
/// whatever thread renders the pixel.
class Rng {
public:
    /// What the streams of one pass (and sample) share: made once, it leaves each pixel only its own mix.
    struct Pass {
        std::uint64_t state;
        Pass(std::uint64_t seed, int pass, int sample = 0)
            : state(mix64(mix64(seed + 0x9e3779b97f4a7c15ULL) ^
                          (std::uint64_t(std::uint32_t(pass)) << 32 | std::uint32_t(sample)))) {}
    };
    Rng(std::uint64_t seed, int pass, int x, int y, int sample = 0) : Rng(Pass(seed, pass, sample), x, y) {}
    Rng(const Pass& pass, int x, int y) {
        const std::uint64_t s = mix64(pass.state ^ (std::uint64_t(std::uint32_t(x)) << 32 | std::uint32_t(y)));
        mState = s;
        mInc = (mix64(s ^ 0xda3e39cb94b95bdbULL) << 1) | 1u;
        next();
    }
    std::uint32_t next() {
        const std::uint64_t old = mState;
        mState = old * 6364136223846793005ULL + mInc;
        const auto xorshifted = std::uint32_t(((old >> 18u) ^ old) >> 27u);
        const auto rot = std::uint32_t(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }
    /// Uniform in [0, 1).
    float uniform() { return float(next() >> 8) * (1.f / 16777216.f); }
    Vec2 uniform2() {
        const float a = uniform();
        return {a, uniform()};
    }

    /// Makes the numbers of fixed dimensions sample `index` of a scrambled low-discrepancy sequence whose
    /// scramble `key` belongs to one pixel (and not to one pass): pass k of a pixel is then point k of its
    /// sequence. Without it, and past the sequence's dimensions, they come from the stream above.
    void setSequence(std::uint64_t key, std::uint32_t index) {
        startSequence(key, index, Sobol::reverseBits(index), nullptr);
    }
    /// The same with the digits every pixel of the sample shares made once; `shared` must outlive the samples.
    void setSequence(std::uint64_t key, const Sobol::SharedDigits& shared) {
        startSequence(key, shared.index(), shared.reversedIndex(), &shared);
    }
    /// Dimension pair `pair` of this sample. Pairs 2g and 2g + 1 are the four dimensions of one point of the
    /// sequence, for decisions whose outcomes depend on each other. The first Sobol::SHARED_GROUPS groups take
    /// their index through their own linear map of the sample's index, together one point of a digital net
    /// (the camera's and the first bounces' decisions stratified together); each later group shuffles the
    /// index by its own random nested scramble, which makes it independent of the others.
    /// Groups 2b and 2b + 1 are made together (their two chains of arithmetic overlap) and kept, as the numbers
    /// of a block serve several decisions in a row; with shared digits, the next block is made as a block is
    /// entered, so that its chains run while the path works on the one before.
    [[gnu::always_inline]] Vec2 sample2(int pair) {
        if (!inSequence(pair)) [[unlikely]]
            return pastSequence();
        const int block = pair >> 2;
        if (mBlock != block) enter(block);
        const std::size_t d = std::size_t(pair & 3) * 2;
        return {mValues[d], mValues[d + 1]};
    }
    /// Whether sample2(pair) reads the sequence, so that leaving it unread takes nothing from the stream.
    bool inSequence(int pair) const { return mSequence && pair >= 0 && pair < SEQUENCE_PAIRS; }
    /// One number of dimension pair `pair`: for a decision that takes one number alone.
    float sample1(int pair) { return sample2(pair).x; }
    /// Makes the sequence's numbers of pair `pair` now, for a caller that reads them later: their chain of
    /// arithmetic runs meanwhile. Takes nothing from the stream.
    void prepare(int pair) {
        if (inSequence(pair) && mBlock != pair >> 2) enter(pair >> 2);
    }

    /// Pairs the sequence serves; later ones come from the stream.
    static constexpr int SEQUENCE_PAIRS = 64;

private:
    std::uint64_t mState = 0;
    std::uint64_t mInc = 1;
    std::uint32_t mKey = 0;
    std::uint32_t mIndex = 0;
    std::uint32_t mReversedIndex = 0;
    bool mSequence = false;
    const Sobol::SharedDigits* mShared = nullptr;
    static_assert(Sobol::SHARED_GROUPS % 2 == 0, "a block's groups are both shared or both not");
    void startSequence(std::uint64_t key, std::uint32_t index, std::uint32_t reversedIndex,
                       const Sobol::SharedDigits* shared) {
        mKey = std::uint32_t(key ^ key >> 32);
        mIndex = index;
        mReversedIndex = reversedIndex;
        mSequence = true;
        mShared = shared;
        mBlock = -1;
        mAhead = -1;
    }
    /// Makes block `block` the current one: made, or taken from the block made ahead; then, for a block of shared
    /// digits, the next one made ahead.
    void enter(int block);
    /// The sample's points in the two groups of block `block`: each group's mapped or shuffled index, then each
    /// dimension's own scramble.
    void fill(int block, float* out) const;
    /// A pair from the stream, for sample2 past the sequence.
    Vec2 pastSequence();

    int mBlock = -1; // the block read, whose numbers are the first eight of mValues
    int mAhead = -1; // the block made ahead, whose numbers are the last eight, or -1
    float mValues[16] = {};
};

/// Orthonormal basis around a unit normal.
struct Frame {
    Dir t, b, n;
    Frame() = default;
    explicit Frame(const Dir& normal) : n(normal) {
        const float sign = std::copysign(1.f, n.z);
        const float a = -1.f / (sign + n.z);
        const float bb = n.x * n.y * a;
        t = Dir(1.f + sign * n.x * n.x * a, sign * bb, -sign * n.x);
        b = Dir(bb, sign + n.y * n.y * a, -n.y);
    }
    Frame(const Dir& tangent, const Dir& normal) : n(normal) {
        Dir tt = tangent - n * dot(n, tangent);
        const float l = length(tt);
        if (!(l > 1e-6f)) {
            *this = Frame(normal);
            return;
        }
        t = tt / l;
        b = cross(n, t);
    }
    Dir toLocal(const Dir& v) const { return {dot(v, t), dot(v, b), dot(v, n)}; }
    Dir toWorld(const Dir& v) const { return t * v.x + b * v.y + n * v.z; }
};

inline Vec2 concentricDisk(Vec2 u) {
    const float ox = 2.f * u.x - 1.f, oy = 2.f * u.y - 1.f;
    if (ox == 0 && oy == 0) return {0, 0};
    float r, theta;
    if (std::fabs(ox) > std::fabs(oy)) {
        r = ox;
        theta = (PI / 4.f) * (oy / ox);
    } else {
        r = oy;
        theta = (PI / 2.f) - (PI / 4.f) * (ox / oy);
    }
    return {r * std::cos(theta), r * std::sin(theta)};
}

/// Cosine-weighted direction around +z; pdf = cos / pi.
inline Dir cosineHemisphere(Vec2 u) {
    const Vec2 d = concentricDisk(u);
    const float z = std::sqrt(std::max(0.f, 1.f - d.x * d.x - d.y * d.y));
    return {d.x, d.y, z};
}

inline Dir uniformSphere(Vec2 u) {
    const float z = 1.f - 2.f * u.x;
    const float r = std::sqrt(std::max(0.f, 1.f - z * z));
    const float phi = TWO_PI * u.y;
    return {r * std::cos(phi), r * std::sin(phi), z};
}

/// Uniform direction in the cone of half-angle acos(cosMax) around +z; pdf = 1 / (2 pi (1 - cosMax)).
inline Dir uniformCone(Vec2 u, float cosMax) {
    const float cosT = 1.f - u.x * (1.f - cosMax);
    const float sinT = std::sqrt(std::max(0.f, 1.f - cosT * cosT));
    const float phi = TWO_PI * u.y;
    return {sinT * std::cos(phi), sinT * std::sin(phi), cosT};
}

inline float powerHeuristic(float a, float b) {
    const float a2 = a * a, b2 = b * b;
    return a2 + b2 > 0 ? a2 / (a2 + b2) : 0.f;
}

inline float luminance(const Rgb& c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }
inline float maxComponent(const Rgb& c) { return std::max(c.x, std::max(c.y, c.z)); }
inline bool isBlackColor(const Rgb& c) { return c.x <= 0 && c.y <= 0 && c.z <= 0; }
inline Rgb clampColor(const Rgb& c, float lo, float hi) {
    return {std::clamp(c.x, lo, hi), std::clamp(c.y, lo, hi), std::clamp(c.z, lo, hi)};
}
inline bool isFiniteColor(const Rgb& c) { return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z); }

/// A discrete distribution over weights, sampled by binary search of its cumulative sums.
class Distribution1D {
public:
    Distribution1D() = default;
    explicit Distribution1D(const Stack<float>& weights) {
        mCdf.resize(weights.size() + 1, 0.f);
        double sum = 0;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            sum += std::max(0.f, std::isfinite(weights[i]) ? weights[i] : 0.f);
            mCdf[i + 1] = float(sum);
        }
        mTotal = float(sum);
        if (mTotal > 0)
            for (float& c : mCdf) c /= mTotal;
    }
    bool empty() const { return !(mTotal > 0); }
    float total() const { return mTotal; }
    std::size_t size() const { return mCdf.empty() ? 0 : mCdf.size() - 1; }
    /// Index for u in [0, 1); pdf receives the index's probability, remapped the sample's rest within the bin.
    std::size_t sample(float u, float* pdf = nullptr, float* remapped = nullptr) const {
        auto it = std::upper_bound(mCdf.begin(), mCdf.end(), u);
        std::size_t i = std::size_t(std::max<std::ptrdiff_t>(0, (it - mCdf.begin()) - 1));
        i = std::min(i, size() - 1);
        while (i + 1 < mCdf.size() && mCdf[i + 1] - mCdf[i] <= 0 && i + 1 < size()) ++i;
        const float p = mCdf[i + 1] - mCdf[i];
        if (pdf) *pdf = p;
        if (remapped) *remapped = p > 0 ? std::clamp((u - mCdf[i]) / p, 0.f, 0.99999994f) : 0.f;
        return i;
    }
    /// sample's index alone. For a few bins, the bounds are ascending: those at or below u are exactly the
    /// ones before the bin sample finds, and counting them takes no branch on u.
    std::size_t index(float u) const {
        const std::size_t n = size();
        if (n > 8 || !(u >= 0) || !std::isfinite(mTotal)) return sample(u);
        std::size_t i = 0;
        for (std::size_t k = 1; k < n; ++k) i += std::size_t(!(u < mCdf[k]));
        return i;
    }
    float probability(std::size_t i) const { return i < size() ? mCdf[i + 1] - mCdf[i] : 0.f; }

private:
    Stack<float> mCdf;
    float mTotal = 0;
};

} // namespace Brivel::Halvet::Render
