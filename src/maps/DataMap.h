#pragma once
#include "Brivel/Xml.h"
#include "maps/MapBase.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

/// Shows a piece of shading data as a colour (map class "data"); alpha 1, no bump.
class DataMap final : public MapBase {
public:
    enum class Mode : int { Uvw = 0, ShadingNormal = 1, GeometryNormal = 2, DotProduct = 3, ZDepth = 4, DUvw = 5 };

    DataMap(const XmlValidator& validator, const XmlReaderNode& node, const SharedPtr<UvMapper>& mapper);

    /// uvw and dUvw: the mapper's coordinates and footprint; the normals as n * 0.5 + 0.5; dotProduct the
    /// |cosine| between the shading normal and the line to the camera (1 with the camera at the point);
    /// zDepth the straight distance to the camera.
    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext&, MapCache*) const override { return Dir(0, 0, 0); }

    Mode mode() const { return mMode; }

private:
    Mode mMode = Mode(-1);
};

template <> struct EnumDef<DataMap::Mode> {
    static constexpr EnumItem mData[] = {{0, "uvw"},        {1, "shadingNormal"}, {2, "geometryNormal"},
                                         {3, "dotProduct"}, {4, "zDepth"},        {5, "dUvw"}};
};

} // namespace Brivel::Halvet
