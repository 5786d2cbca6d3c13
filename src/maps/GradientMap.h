#pragma once
#include "Brivel/Xml.h"
#include "maps/MapBase.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

/// A grey gradient over the texture coordinates (map class "gradient"): u, v, or the distance from
/// (0.5, 0.5); not clamped. Alpha 1, no bump.
class GradientMap final : public MapBase {
public:
    enum class Mode : int { U = 0, V = 1, Radial = 2 };

    GradientMap(const XmlValidator& validator, const XmlReaderNode& node, const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext&, MapCache*) const override { return Dir(0, 0, 0); }

private:
    Mode mMode = Mode(-1);
};

template <> struct EnumDef<GradientMap::Mode> {
    static constexpr EnumItem mData[] = {{0, "u"}, {1, "v"}, {2, "radial"}};
};

} // namespace Brivel::Halvet
