#pragma once
#include "Brivel/Xml.h"
#include "maps/MapBase.h"

namespace Brivel::Halvet {

/// A 3D black-and-white checker over the texture coordinates (map class "checker"): cubes 1 / (2 size)
/// wide along u, v and w alternate between 0 and 1; a dividing plane belongs to the cube with the even
/// cell number, so on w = 0 (flat texture coordinates) the square 0 < u, v < 1 / (2 size) is 1.
/// Placed by the mapper its parent hands it; alpha 1, no bump.
class CheckerMap final : public MapBase {
public:
    /// `size` must be a finite number other than 0.
    CheckerMap(const XmlValidator& validator, const XmlReaderNode& node, const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext&, MapCache*) const override { return Dir(0, 0, 0); }

    /// 1 or 0 at texture coordinates t. A coordinate whose cell number is not a number or lies outside the
    /// 32-bit range counts as an even cell.
    static float checker(const Pos& t, float size);

    float size() const { return mSize; }

private:
    float mSize = NAN;
};

} // namespace Brivel::Halvet
