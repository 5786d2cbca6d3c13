/*
 * Computes grey noise from texture coordinates, either by summing octaves of lattice gradient
 * noise or by asking the cellular shader. The constructor reads type, size and levels, and sets up
 * the cellular shader only when that type is chosen. Both evaluation methods go through noiseFunc,
 * which for gradient noise divides the mapped coordinates by the size and calls perlin once per
 * octave. The lattice helpers expect finite input; perlin checks this before it uses them. A
 * mapper is required, as both noise types work from it.
 */
#include "maps/NoiseMap.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Brivel/InternalError.h"
#include "maps/MapValues.h"
#include "maps/UvMapperReader.h"

namespace Brivel::Halvet {

namespace {

/// The improved-noise reference permutation, twice, so that corner lookups never index past the end.
constexpr std::array<int, 512> PERM = [] {
    // The table holds each number from 0 to 255 once. Its order decides which gradient each
    // lattice point gets, so changing an entry changes the look of existing scenes.
    constexpr int P[256] = {
        151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
        8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
        117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
        71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
        55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
        18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
        124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
        28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
        129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
        242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
        181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
        67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};
    std::array<int, 512> t{};
    // The mask repeats the table, so entry 256 equals entry 0. The largest index perlin forms is
    // 255 + 1 + 255 = 511, the last entry.
    for (int i = 0; i < 512; ++i) t[std::size_t(i)] = P[i & 255];
    return t;
}();

// Each gradient has one zero component and two of size 1, so its dot product is just a sum or
// difference of two offsets.
constexpr Dir GRAD3[12] = {{1, 1, 0},  {-1, 1, 0},  {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
                           {1, 0, -1}, {-1, 0, -1}, {0, 1, 1},  {0, -1, 1},  {0, 1, -1}, {0, -1, -1}};

/// The lattice index of a coordinate's cell: floor(x) reduced to [0, 256), exactly, in floating point
/// (a cell number, its quotient's floor and the product are whole floats, so nothing rounds).
int latticeIndex(float x) {
    // Taking the floor twice keeps negative cells in order: x = -0.5 gives c = -1, quotient floor
    // -1 and index 255, while x = 300.7 gives 300 - 256 = 44. The reduction comes before the
    // conversion to int because a large float would not fit in one.
    const float c = std::floor(x);
    return std::clamp(int(c - 256.f * std::floor(c / 256.f)), 0, 255);
}

// Smooth blend weight with zero slope at 0 and 1, which hides the cell borders; t = 0.5 gives
// 0.125 * 4 = 0.5. The clamp removes rounding errors that would push the weight outside [0, 1].
float fade(float t) { return std::clamp(t * t * t * (t * (6.f * t - 15.f) + 10.f), 0.f, 1.f); }

// The weight comes first, unlike in std::lerp: lerp(0.25, 2, 6) is 1.5 + 1.5 = 3.
float lerp(float s, float a, float b) { return (1.f - s) * a + s * b; }

} // namespace

float perlin(const Dir& p) {
    // Must come first: converting NaN or infinity to an integer index is undefined. It also
    // catches coordinates that overflowed while octaves were being doubled.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return 0.f;
    const int X = latticeIndex(p.x), Y = latticeIndex(p.y), Z = latticeIndex(p.z);
    // Position inside the cell. For a tiny negative coordinate the subtraction can round up to 1;
    // fade then gives 1, which selects the next lattice point, so the result stays continuous.
    const float fx = p.x - std::floor(p.x), fy = p.y - std::floor(p.y), fz = p.z - std::floor(p.z);
    auto corner = [&](int dx, int dy, int dz) {
        // Chains the table over z, then y, then x. The gradient depends only on the lattice point,
        // so neighbouring cells agree at the corners they share. Index 256 acts like 0, which
        // makes the pattern repeat every 256 cells.
        const int g = PERM[std::size_t(X + dx + PERM[std::size_t(Y + dy + PERM[std::size_t(Z + dz)])])] % 12;
        return dot(GRAD3[g], Dir(fx - float(dx), fy - float(dy), fz - float(dz)));
    };
    const float u = fade(fx), v = fade(fy), w = fade(fz);
    // The two digits in these names are the y and z corner; x is already blended. The last line
    // blends along y, then along z.
    const float x00 = lerp(u, corner(0, 0, 0), corner(1, 0, 0)), x10 = lerp(u, corner(0, 1, 0), corner(1, 1, 0));
    const float x01 = lerp(u, corner(0, 0, 1), corner(1, 0, 1)), x11 = lerp(u, corner(0, 1, 1), corner(1, 1, 1));
    return lerp(w, lerp(v, x00, x10), lerp(v, x01, x11));
}

NoiseMap::NoiseMap(const XmlValidator& validator, const XmlReaderNode& node, const SharedPtr<UvMapper>& mapper)
    : MapBase("NoiseMap", mapper) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"type", 1, 1, TEXT_PRESENT | TEXT},
                                      {"size", 1, 1, TEXT_PRESENT | FLOAT},
                                      {"levels", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"uvMap", 0, 1, 0},
                                      {"phase", 0, 1, TEXT_PRESENT | FLOAT}});
    validator.validateNode(node, CHILDREN);
    mType = loadEnum<Type>(*node.getChild("type"), validator, "mode");
    mSize = readScale(validator, *node.getChild("size"));
    float levels = 1.f;
    readValue(node.getChild("levels"), levels);
    // Below 0 is no octave at all (a negative fraction would weigh one); NaN reads as nothing.
    mLevels = std::isnan(levels) ? 1.f : std::clamp(levels, 0.f, MAX_LEVELS);
    // Needs mSize, so it has to follow readScale. levels has no influence on this type.
    if (mType == Type::Cellular) mCellular.setup(*uvMapper, 0, mSize);
}

float NoiseMap::noiseFunc(const IShadeContext& ctx, MapCache*) const {
    switch (mType) {
    case Type::Perlin: {
        const Pos uvw = uvMapper->computeUvw(ctx);
        Dir p(uvw.x / mSize, uvw.y / mSize, uvw.z / mSize);
        float sum = 0.f, amplitude = 1.f;
        // With levels = 2.5 two full octaves weigh 1 and 0.5, and the remaining 0.5 weighs the
        // third at 0.25 * 0.5 = 0.125. With levels = 0 nothing is summed and the result is an even
        // 0.5.
        const int octaves = int(mLevels);
        for (int i = 0; i < octaves; ++i) {
            sum += perlin(p) * amplitude;
            p = p + p;
            amplitude *= 0.5f;
        }
        const float fraction = mLevels - std::floor(mLevels);
        // After the loop p and amplitude already belong to the next octave, so only the fraction
        // has to be applied. Fading it in this way avoids a jump when levels passes a whole
        // number.
        if (fraction > 0.f) sum += perlin(p) * (amplitude * fraction);
        return sum * 0.5f + 0.5f;
    }
    case Type::Cellular: return mCellular.eval(ctx);
    }
    // Reached only if mType is neither of the two types, such as its initial -1.
    Detail::throwStopException("maps/Maps", __LINE__);
}

float NoiseMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    return noiseFunc(ctx, cache);
}

Rgb NoiseMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    const float n = noiseFunc(ctx, cache);
    // The grey value fills all four components of the colour, not just three.
    return Rgb(n, n, n, n);
}

} // namespace Brivel::Halvet
