#pragma once
#include "Brivel/Xml.h"
#include "maps/MapBase.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

/// The cosine between the shading normal and a direction (map class "falloff"): the view ray, an axis fixed
/// in object space (normalised after the object's transform) or one fixed in world space (used as read);
/// its absolute value, or its negation. 0 off surfaces; no mapper; alpha 1, no bump.
class FalloffMap final : public MapBase {
public:
    enum class Mode : int { View = 0, Local = 1, World = 2 };

    /// In local and world mode the `axis` must be three finite numbers.
    FalloffMap(const XmlValidator& validator, const XmlReaderNode& node);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    /// A local axis that the object's transform flattens to nothing gives 0.
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext&, MapCache*) const override { return Dir(0, 0, 0); }

private:
    Mode mMode = Mode(-1);
    Dir mAxis{NAN, NAN, NAN};
    bool mAbsValue = true;
};

template <> struct EnumDef<FalloffMap::Mode> {
    static constexpr EnumItem mData[] = {{0, "view"}, {1, "local"}, {2, "world"}};
};

} // namespace Brivel::Halvet
