#pragma once
#include "Brivel/Xml.h"
#include "maps/MapBase.h"

namespace Brivel::Halvet {

class MtlParserXml;

/// Scales and offsets one child value, then optionally inverts it, takes its absolute value, clamps it
/// to [0, 1] and undoes the renderer's colour mapping, in that order (map class "toneMap"). Reports
/// alphaMultiplier as its alpha, whatever the child's.
class ToneMap final : public MapBase {
public:
    ToneMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
            const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override {
        return monoFromColor(ctx, cache, alpha);
    }
    /// The child's bump times the mean of the multiplier.
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override;

private:
    ColorOrMap mChild;
    Rgb mOffset{0, 0, 0};
    Rgb mMultiplier{1, 1, 1};
    bool mClamp = false;
    bool mInvert = false;
    bool mAbs = false;
    bool mRemoveToneMapping = false;
    float mAlphaMultiplier = 1.f;
};

} // namespace Brivel::Halvet
