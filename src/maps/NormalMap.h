#pragma once
#include "Brivel/Xml.h"
#include "maps/MapBase.h"

namespace Brivel::Halvet {

class MtlParserXml;

/// Turns a child map's colour into a bump (map class "normal"): each channel c gives 2c - 1, a direction in
/// the tangent frame (dPdu, dPdv, normal) of the point's bump basis for the mapper's channel. Colour and mono
/// are the child's; a child given as a plain colour leaves alpha 0, colour (1, 0, 0), mono 0 and no bump.
class NormalMap final : public MapBase {
public:
    NormalMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
              const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    /// The perturbation that, added to the unit normal, gives the unit direction the child's colour names
    /// (see tangentNormalBump); zero without a basis or when the colour names no direction.
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override;

private:
    SharedPtr<IMap> mChild;
    int mMapChannel = 0;
};

} // namespace Brivel::Halvet
