#include "render/Sampling.h"

#include <atomic>
#include <cstring>

namespace Brivel::Halvet::Render::Sobol {

namespace {

// The eight numbers of two groups, one a lane: the same arithmetic as nestedHash, mix32 and reverseBits.
using Lanes = std::uint32_t __attribute__((vector_size(32)));
using SignedLanes = std::int32_t __attribute__((vector_size(32)));
using FloatLanes = float __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void mixLanes(Lanes& x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
}

[[gnu::always_inline]] inline void scrambleLanes(std::uint32_t key, int group, const std::uint32_t* digits,
                                                 float* out) {
    const std::uint32_t g0 = key + std::uint32_t(group) * GROUP_STEP, g1 = g0 + GROUP_STEP;
    Lanes s{g0, g0, g0, g0, g1, g1, g1, g1};
    mixLanes(s);
    s ^= Lanes{DIMENSION_SALTS[0], DIMENSION_SALTS[1], DIMENSION_SALTS[2], DIMENSION_SALTS[3],
               DIMENSION_SALTS[0], DIMENSION_SALTS[1], DIMENSION_SALTS[2], DIMENSION_SALTS[3]};
    mixLanes(s);
    Lanes x;
    std::memcpy(&x, digits, sizeof x);
    x += s;
    x ^= x * 0x6c50b47cu;
    x ^= x * 0xb82f1e52u;
    x ^= x * 0xc7afe638u;
    x ^= x * 0x8d22f6e6u;
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
    x = ((x >> 8) & 0x00ff00ffu) | ((x & 0x00ff00ffu) << 8);
    x = (x >> 16) | (x << 16);
    const FloatLanes f = __builtin_convertvector(SignedLanes(x >> 8), FloatLanes) * (1.f / 16777216.f);
    std::memcpy(out, &f, sizeof f);
}

[[gnu::target("avx2")]] void scrambleWide(std::uint32_t key, int group, const std::uint32_t* digits, float* out) {
    scrambleLanes(key, group, digits, out);
}

using Scramble = void (*)(std::uint32_t, int, const std::uint32_t*, float*);

void firstScramble(std::uint32_t key, int group, const std::uint32_t* digits, float* out);

/// The best scramble for the machine, found at the first call.
std::atomic<Scramble> bestScramble{firstScramble};

void firstScramble(std::uint32_t key, int group, const std::uint32_t* digits, float* out) {
    __builtin_cpu_init();
    const Scramble best = __builtin_cpu_supports("avx2") ? scrambleWide : scramblePortable;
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
