#pragma once
#include "Brivel/Xml.h"
#include "maps/MapBase.h"

namespace Brivel::Halvet {

class MtlParserXml;

/// One value on the front side of a surface, another on its back side, as the shading point reports
/// the side hit (map class "frontBack"). Alpha 1.
class FrontBackMap final : public MapBase {
public:
    FrontBackMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                 const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override {
        alpha = 1.f;
        return side(ctx).evalColor(ctx, cache);
    }
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override {
        alpha = 1.f;
        return side(ctx).evalMono(ctx, cache);
    }
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override { return side(ctx).evalBump(ctx, cache); }

private:
    const ColorOrMap& side(const IShadeContext& ctx) const { return ctx.isBacksideHit() ? mBack : mFront; }

    ColorOrMap mFront;
    ColorOrMap mBack;
};

} // namespace Brivel::Halvet
