/*
 * Declares the two maps that probe the geometry around a shading point, along with the keywords
 * for the ambient shader's modes. Each map owns a core shader holding the fixed settings, plus a
 * maximum reach and an optional map that scales it. These are filled once by the constructor and
 * only read afterwards, as the evaluation methods and accessors are const.
 */
#pragma once
#include <limits>

#include "Brivel/Xml.h"
#include "HalvetCore/ProbeShaders.h"
#include "maps/MapBase.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

class MtlParserXml;

// Ties the words accepted in the XML to the enumerator numbers of AoShader, so the two must change
// together. The specialization has to be declared before the first loadEnum for this type is
// instantiated.
template <> struct EnumDef<AoShader::NormalMode> {
    static constexpr EnumItem mData[] = {{0, "Outside"}, {1, "Inside"}, {2, "Both"}};
};
template <> struct EnumDef<AoShader::ExcludeMode> {
    static constexpr EnumItem mData[] = {{0, "List"}, {1, "Same"}, {2, "Other"}};
};

/// Map class "ao": the grey open share of the point's surroundings within a distance a child map may scale.
class AoMap final : public MapBase {
public:
    AoMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
          const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    // The result is a grey value only, so this map never disturbs the normal.
    Dir evalBump(const IShadeContext&, MapCache*) const override { return Dir(0, 0, 0); }

    const AoShader& shader() const { return mShader; }
    float maxDistance() const { return mMaxDistance; }
    const SharedPtr<IMap>& distanceMap() const { return mDistanceMap; }

private:
    AoShader mShader;
    // Null when no map was given; maxDistance then applies unscaled.
    SharedPtr<IMap> mDistanceMap;
    // Starts as NaN rather than a plausible distance, so a value that was never read does not pass
    // for a real one.
    float mMaxDistance = std::numeric_limits<float>::signaling_NaN();
};

/// Map class "roundEdges": a bump that rounds the edges of the shaded object within a radius.
class RoundEdgesMap final : public MapBase {
public:
    RoundEdgesMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                  const SharedPtr<UvMapper>& mapper);

    /// Black, alpha 1.
    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    // Constant 0 with alpha 1, matching the black of evalColor.
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    // The one method of this map that uses the shader and the radius.
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override;

    const RoundEdgesShader& shader() const { return mShader; }
    float maxRadius() const { return mMaxRadius; }
    const SharedPtr<IMap>& radiusMap() const { return mRadiusMap; }

private:
    RoundEdgesShader mShader;
    // Null when the radius is the same everywhere.
    SharedPtr<IMap> mRadiusMap;
    float mMaxRadius = std::numeric_limits<float>::signaling_NaN();
};

} // namespace Brivel::Halvet
