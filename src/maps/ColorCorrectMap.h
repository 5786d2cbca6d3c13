#pragma once
#include "Brivel/Vfs.h"
#include "Brivel/Xml.h"
#include "HalvetCore/TonemappingShader.h"
#include "maps/MapBase.h"

namespace Brivel::Halvet {

class MtlParserXml;

/// Passes the colour of its child through a colour correction read from the element's
/// `tonemappingShader` child, then optionally undoes the renderer's colour mapping (map class
/// "colorCorrectMap"). Alpha 1.
class ColorCorrectMap final : public MapBase {
public:
    ColorCorrectMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                    const SharedPtr<UvMapper>& mapper, const Io::VirtualFileSystem& vfs);

    static SharedPtr<IMap> create(MtlParserXml& reader, const XmlValidator& validator, const XmlReaderNode& node,
                                  const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override {
        return monoFromColor(ctx, cache, alpha);
    }
    /// The child's bump times the correction's bump multiplier.
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override;

private:
    ColorOrMap mChild;
    bool mRemoveToneMapping = false;
    TonemappingShader mShader;
};

} // namespace Brivel::Halvet
