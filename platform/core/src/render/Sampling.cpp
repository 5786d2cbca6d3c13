/*
 * Turns bit-reversed digits of sample points into floats in [0, 1), eight at a time, scrambled by
 * a key. Rng::enter asks for a block, two groups of four numbers, whose digits are shared ones or
 * worked out in Rng::fill; both ways end in Sobol::scramble. That goes through a function pointer,
 * which the first call sets to the AVX2 or the portable version. The two must agree constant for
 * constant, or one key would give different numbers on different machines.
 */
#include "render/Sampling.h"

#include <atomic>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Brivel::Halvet::Render::Sobol {

namespace {

// The eight numbers of two groups, one a lane: the same arithmetic as nestedHash, mix32 and reverseBits.
using Lanes = std::uint32_t __attribute__((vector_size(32)));
using SignedLanes = std::int32_t __attribute__((vector_size(32)));
using FloatLanes = float __attribute__((vector_size(32)));

/// Each lane's dimension's salt.
constexpr std::uint32_t SALT_LANES[8] = {DIMENSION_SALTS[0], DIMENSION_SALTS[1], DIMENSION_SALTS[2],
                                         DIMENSION_SALTS[3], DIMENSION_SALTS[0], DIMENSION_SALTS[1],
                                         DIMENSION_SALTS[2], DIMENSION_SALTS[3]};

[[gnu::always_inline]] inline void mixLanes(Lanes& x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
}

// Lanes 0 to 3 belong to `group`, 4 to 7 to the next one; `digits` and `out` need no vector
// alignment.
[[gnu::always_inline]] inline void scrambleLanes(std::uint32_t key, int group, const std::uint32_t* digits,
                                                 float* out) {
    const std::uint32_t g0 = key + std::uint32_t(group) * GROUP_STEP, g1 = g0 + GROUP_STEP;
    Lanes s{g0, g0, g0, g0, g1, g1, g1, g1};
    mixLanes(s);
    Lanes salts;
    std::memcpy(&salts, SALT_LANES, sizeof salts);
    s ^= salts;
    mixLanes(s);
    Lanes x;
    std::memcpy(&x, digits, sizeof x);
    // The sum carries only upwards and the multipliers are even, so a bit is changed only by bits
    // below it, which after the reversal are those above it. Such a nested scramble keeps the
    // points' stratification.
    x += s;
    x ^= x * 0x6c50b47cu;
    x ^= x * 0xb82f1e52u;
    x ^= x * 0xc7afe638u;
    x ^= x * 0x8d22f6e6u;
    // Swaps neighbouring bits, then pairs, nibbles, bytes and halves: 1 becomes 0x80000000, which
    // ends as 0.5.
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
    x = ((x >> 8) & 0x00ff00ffu) | ((x & 0x00ff00ffu) << 8);
    x = (x >> 16) | (x << 16);
    // With 24 bits left the conversion is exact, the signed type sees no negative value, and the
    // largest result is 1 - 2^-24, never 1.
    const FloatLanes f = __builtin_convertvector(SignedLanes(x >> 8), FloatLanes) * (1.f / 16777216.f);
    std::memcpy(out, &f, sizeof f);
}

#if defined(__x86_64__)
// The same with the vector unit's byte shuffles reversing the bits, a nibble at a time, and dropping the low byte
// the conversion drops.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i mixWide(__m256i x) {
    x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 16));
    x = _mm256_mullo_epi32(x, _mm256_set1_epi32(0x7feb352d));
    x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 15));
    x = _mm256_mullo_epi32(x, _mm256_set1_epi32(std::int32_t(0x846ca68bu)));
    return _mm256_xor_si256(x, _mm256_srli_epi32(x, 16));
}

[[gnu::target("avx2")]] void scrambleWide(std::uint32_t key, int group, const std::uint32_t* digits, float* out) {
    const std::uint32_t g0 = key + std::uint32_t(group) * GROUP_STEP;
    __m256i s = _mm256_add_epi32(_mm256_set1_epi32(std::int32_t(g0)),
                                 _mm256_setr_epi32(0, 0, 0, 0, std::int32_t(GROUP_STEP), std::int32_t(GROUP_STEP),
                                                   std::int32_t(GROUP_STEP), std::int32_t(GROUP_STEP)));
    s = mixWide(_mm256_xor_si256(mixWide(s), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(SALT_LANES))));
    __m256i x = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits)), s);
    for (std::uint32_t c : {0x6c50b47cu, 0xb82f1e52u, 0xc7afe638u, 0x8d22f6e6u})
        x = _mm256_xor_si256(x, _mm256_mullo_epi32(x, _mm256_set1_epi32(std::int32_t(c))));
    // Each byte's bits reversed from its nibbles, then the bytes of a lane: the reversed value's three high bytes.
    const __m256i nibbles = _mm256_set1_epi8(0x0f);
    const __m256i reversed =
        _mm256_setr_epi8(0x0, 0x8, 0x4, 0xc, 0x2, 0xa, 0x6, 0xe, 0x1, 0x9, 0x5, 0xd, 0x3, 0xb, 0x7, 0xf, 0x0, 0x8, 0x4,
                         0xc, 0x2, 0xa, 0x6, 0xe, 0x1, 0x9, 0x5, 0xd, 0x3, 0xb, 0x7, 0xf);
    // The low nibble, reversed, moves to the high half: byte 0x12 gives 0x40 here and 0x08 next,
    // together 0x48. The tables repeat because the shuffle works within 128-bit halves.
    const __m256i low = _mm256_shuffle_epi8(_mm256_slli_epi16(reversed, 4), _mm256_and_si256(x, nibbles));
    const __m256i high = _mm256_shuffle_epi8(reversed, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibbles));
    // Byte 0 goes to the top and -1 writes a zero, so the lane comes out already shifted right by
    // 8.
    const __m256i top = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1, 2, 1, 0, -1, 6, 5, 4,
                                         -1, 10, 9, 8, -1, 14, 13, 12, -1);
    x = _mm256_shuffle_epi8(_mm256_or_si256(low, high), top);
    _mm256_storeu_ps(out, _mm256_mul_ps(_mm256_cvtepi32_ps(x), _mm256_set1_ps(1.f / 16777216.f)));
}
#endif

using Scramble = void (*)(std::uint32_t, int, const std::uint32_t*, float*);

void firstScramble(std::uint32_t key, int group, const std::uint32_t* digits, float* out);

/// The best scramble for the machine, found at the first call.
std::atomic<Scramble> bestScramble{firstScramble};

// Threads that get here together store the same pointer, and no other data depends on it, so
// relaxed order is enough.
void firstScramble(std::uint32_t key, int group, const std::uint32_t* digits, float* out) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    const Scramble best = __builtin_cpu_supports("avx2") ? scrambleWide : scramblePortable;
#else
    const Scramble best = scramblePortable;
#endif
    bestScramble.store(best, std::memory_order_relaxed);
    best(key, group, digits, out);
}

} // namespace

void scramblePortable(std::uint32_t key, int group, const std::uint32_t* digits, float* out) {
    scrambleLanes(key, group, digits, out);
}

void scramble(std::uint32_t key, int group, const std::uint32_t* digits, float* out) {
    bestScramble.load(std::memory_order_relaxed)(key, group, digits, out);
}

} // namespace Brivel::Halvet::Render::Sobol

namespace Brivel::Halvet::Render {

// The first eight floats of mValues are the current block, the next eight block mAhead, or nothing
// usable when that is -1. With shared digits, entering block 0 also makes block 1, which is then
// only copied.
void Rng::enter(int block) {
    if (block == mAhead)
        std::memcpy(mValues, mValues + 8, 8 * sizeof(float));
    else
        fill(block, mValues);
    mBlock = block;
    mAhead = -1;
    // Shared digits leave a block little to make: the next one is made now, its result wanted only later.
    const int next = block + 1;
    if (mShared && 2 * next < Sobol::SHARED_GROUPS) {
        Sobol::scramble(mKey, 2 * next, mShared->group(2 * next), mValues + 8);
        mAhead = next;
    }
}

// Block 3, for example, is groups 6 and 7. Below SHARED_GROUPS the index map takes no key, so
// digits can serve several keys and only the scramble tells them apart; later groups shuffle the
// index by key too.
void Rng::fill(int block, float* out) const {
    const int g = 2 * block;
    if (mShared && g < Sobol::SHARED_GROUPS) return Sobol::scramble(mKey, g, mShared->group(g), out);
    std::uint32_t digits[8];
    for (int k = 0; k < 2; ++k)
        Sobol::reversedPoint(g + k < Sobol::SHARED_GROUPS
                                 ? Sobol::INDEX_MAPS.map(g + k, mIndex)
                                 : Sobol::reverseBits(Sobol::nestedHash(mReversedIndex, Sobol::groupSeed(mKey, g + k))),
                             digits + 4 * k);
    Sobol::scramble(mKey, g, digits, out);
}

// Takes the pair from uniform2, without entering a block here.
Vec2 Rng::pastSequence() { return uniform2(); }

} // namespace Brivel::Halvet::Render
