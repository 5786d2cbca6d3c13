#pragma once
#include "Brivel/Path.h"
#include "Brivel/Xml.h"
#include "HalvetCore/TextureShader.h"
#include "maps/MapBase.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

class MtlParserXml;

template <> struct EnumDef<TextureShader::InterpolationMode> {
    static constexpr EnumItem mData[] = {{0, "Bilinear"}, {1, "Bicubic"}, {2, "Nearest"}};
};

/// An image texture (map class "texture"): reads its settings, registers its image with the material reader,
/// which loads it and configures the shader, and leaves every evaluation to the shader.
class TextureMap final : public MapBase {
public:
    /// `directory` is the folder relative image paths start from; `mapper` the mapper in force.
    TextureMap(const XmlValidator& validator, const XmlReaderNode& node, const Io::Path& directory,
               const SharedPtr<UvMapper>& mapper, MtlParserXml& reader);

    /// Builds one for the map element reader.
    static SharedPtr<IMap> create(MtlParserXml& reader, const XmlValidator& validator, const XmlReaderNode& node,
                                  const SharedPtr<UvMapper>& mapper);

    /// The image's colour with its alpha (also in the fourth lane).
    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    /// The mean of the colour; alpha 1.
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override;

    const TextureShader& shader() const { return *mShader; }

private:
    // Shared with the pending load request, which configures it after the library has been read.
    SharedPtr<TextureShader> mShader;
};

} // namespace Brivel::Halvet
