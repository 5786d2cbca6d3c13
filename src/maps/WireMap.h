#pragma once
#include "Brivel/Xml.h"
#include "HalvetCore/WireShader.h"
#include "maps/MapBase.h"

namespace Brivel::Halvet {

class MtlParserXml;

/// Map class "wire": blends a base, a vertex and an edge value by how strongly the point belongs to a
/// corner or an edge of its triangle.
class WireMap final : public MapBase {
public:
    WireMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
            const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override;

    const WireShader& shader() const { return mShader; }

private:
    WireShader mShader;
    ColorOrMap mBase;
    ColorOrMap mVertex;
    ColorOrMap mEdge;
};

} // namespace Brivel::Halvet
