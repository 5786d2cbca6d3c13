#pragma once
#include "Brivel/Xml.h"
#include "maps/MapBase.h"

namespace Brivel::Halvet {

class MtlParserXml;

/// A gradient between colour-or-map values placed at positions (map class "interpolation"): the child's
/// mono picks the place, the two neighbouring values blend linearly there, and beyond the first and the
/// last position their values hold. Only the values used are evaluated. Alpha 1, no bump.
class InterpolationMap final : public MapBase {
public:
    struct Key {
        ColorOrMap value;
        float position;
    };

    InterpolationMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                     const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext&, MapCache*) const override { return Dir(0, 0, 0); }

private:
    /// Evaluates the value of key j then that of key k, as `eval(value)`, blended at the child's mono.
    template <class Eval> auto blend(const IShadeContext& ctx, MapCache* cache, const Eval& eval) const;

    ColorOrMap mChild;
    /// At least two, by ascending position; points of one position in document order.
    Stack<Key> mKeys;
};

} // namespace Brivel::Halvet
