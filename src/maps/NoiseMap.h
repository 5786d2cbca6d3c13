#pragma once
#include "Brivel/Xml.h"
#include "HalvetCore/CellularShader.h"
#include "maps/MapBase.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

/// Single-octave 3D gradient noise, about -1..1, 0 at every lattice point; 0 where a coordinate is not finite.
float perlin(const Dir& p);

/// Procedural grey noise (map class "noise"): octaves of gradient noise over the texture coordinates divided
/// by `size`, or the core's cellular noise. Alpha 1, no bump; `phase` is accepted and has no effect.
class NoiseMap final : public MapBase {
public:
    enum class Type : int { Perlin = 0, Cellular = 1 };
    /// More octaves than this add nothing a float can hold: the 25th weighs 2^-24 of the first.
    static constexpr float MAX_LEVELS = 24.f;

    /// `size` must be a finite number other than 0. `levels` (default 1) is clamped to [0, MAX_LEVELS];
    /// one that is not a number counts as unreadable.
    NoiseMap(const XmlValidator& validator, const XmlReaderNode& node, const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext&, MapCache*) const override { return Dir(0, 0, 0); }

    /// Perlin: the octave sum (each octave doubles the frequency and halves the weight, the fractional part
    /// of `levels` weighting a last one) times 0.5 plus 0.5, not clamped. Cellular: the shader's value.
    float noiseFunc(const IShadeContext& ctx, MapCache* cache) const;

    Type type() const { return mType; }
    float size() const { return mSize; }
    float levels() const { return mLevels; }
    const CellularShader& cellularShader() const { return mCellular; }

private:
    CellularShader mCellular;
    float mSize = NAN;
    float mLevels = 1.f;
    Type mType = Type(-1);
};

template <> struct EnumDef<NoiseMap::Type> { static constexpr EnumItem mData[] = {{0, "perlin"}, {1, "cellular"}}; };

} // namespace Brivel::Halvet
