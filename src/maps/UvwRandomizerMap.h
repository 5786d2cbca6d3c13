#pragma once
#include "HalvetCore/MapRandomizer.h"
#include "HalvetCore/UvwRandomizerShader.h"
#include "Brivel/Xml.h"
#include "maps/MapBase.h"

namespace Brivel::Halvet {

class MtlParserXml;

/// Map class "uvwRandomizer": evaluates its input with texture coordinates offset, turned and scaled by a
/// key of the shading point.
///
/// An input placed in uvw mode gets its channel's coordinates randomised before its own mapper
/// transforms and wraps them, so the mapper applies once. Inputs placed by world or local position read
/// positions, which stay as they are: they are not randomised.
class UvwRandomizerMap final : public MapBase {
public:
    UvwRandomizerMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                     const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override;

    const UvwRandomizerShader& shader() const { return mShader; }
    const MapRandomizer& randomizer() const { return mRandomizer; }
    const UvMapper* inputMapper() const { return mInputMapper; }

private:
    /// The coordinates the input is to see.
    Pos randomised(const IShadeContext& ctx) const;

    UvwRandomizerShader mShader;
    MapRandomizer mRandomizer;
    SharedPtr<IMap> mInput;
    /// The input's own mapper; it lives as long as the input.
    const UvMapper* mInputMapper = nullptr;
};

} // namespace Brivel::Halvet
