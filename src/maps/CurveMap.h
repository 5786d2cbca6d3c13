#pragma once
#include "Brivel/Xml.h"
#include "HalvetCore/Curve.h"
#include "maps/MapBase.h"

namespace Brivel::Halvet {

class MtlParserXml;

/// Remaps each colour channel of its child through one piecewise-linear curve (map class "curve"),
/// extended beyond its first and last points along the slopes of its end segments. Alpha 1; the
/// child's bump passes unchanged.
class CurveMap final : public MapBase {
public:
    CurveMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
             const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    /// The mean of the curved channels (not the curve of the child's mono).
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override {
        return monoFromColor(ctx, cache, alpha);
    }
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override { return mChild.evalBump(ctx, cache); }

    const Curve& curve() const { return mCurve; }

private:
    ColorOrMap mChild;
    Curve mCurve;
};

} // namespace Brivel::Halvet
