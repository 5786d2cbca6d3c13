#pragma once
#include "HalvetCore/ShadeContext.h"
#include "HalvetCore/UvMapper.h"

namespace Brivel::Halvet {

/// Cellular noise over a mapper's texture coordinates: the distance to the nearest feature point of a
/// jittered lattice, in [0, 1]. The rule, its hash and its range are described in docs/noise.md.
/// Default-constructed, set up once, then only evaluated (from any number of threads).
class CellularShader {
public:
    /// Takes a copy of the mapping, the variant (0, the only one; others are taken as 0) and the cell size
    /// in texture units. A size that is not a finite number other than 0 makes the shader 0 everywhere.
    void setup(const UvMapper& mapper, int variant, float size);

    float eval(const IShadeContext& ctx) const;
    /// The value at coordinates already divided by the size.
    static float evalAt(const Pos& p);
    /// The feature point of lattice cell (x, y, z), each cell number reduced to [0, 65536): its offset
    /// from the cell's lower corner, each lane in [0, 1).
    static Dir featurePoint(std::uint32_t x, std::uint32_t y, std::uint32_t z);

    const UvMapper& uvMapper() const { return mUvMapper; }
    int variant() const { return mVariant; }
    float size() const { return mSize; }

private:
    UvMapper mUvMapper;
    int mVariant = 0;
    float mSize = 1.f;
};

} // namespace Brivel::Halvet
