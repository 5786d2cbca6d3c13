#pragma once
#include "Brivel/Xml.h"
#include "HalvetCore/FresnelShader.h"
#include "maps/MapBase.h"

namespace Brivel::Halvet {

class MtlParserXml;

/// The Fresnel factor of a dielectric, taking the mono value of its child, clamped to [0, 1], as the
/// cosine (map class "fresnel"). Grey, alpha 1, no bump.
class FresnelMap final : public MapBase {
public:
    FresnelMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
               const SharedPtr<UvMapper>& mapper);

    /// The factor in all four lanes.
    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override {
        const float f = evalMono(ctx, cache, alpha);
        return Rgb(f, f, f, f);
    }
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext&, MapCache*) const override { return Dir(0, 0, 0); }

    const FresnelShader& shader() const { return mShader; }

private:
    ColorOrMap mChild;
    FresnelShader mShader;
};

} // namespace Brivel::Halvet
