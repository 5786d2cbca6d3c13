#pragma once
#include "Brivel/Xml.h"
#include "maps/MapBase.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

class MtlParserXml;

/// Combines two child values a and b (map class "mix"): a linear mix weighted by amountB's mono clamped
/// to [0, 1], a sum, a difference or a product; the same on colours, mono values and bumps. Alpha 1.
class MixMap final : public MapBase {
public:
    enum class Operation : int { Mix = 0, Add = 1, Sub = 2, Mul = 3 };

    MixMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
           const SharedPtr<UvMapper>& mapper);

    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override;

private:
    /// The weight of b for Mix, 0 otherwise.
    float weight(const IShadeContext& ctx, MapCache* cache) const;
    template <class T> T combine(const T& a, const T& b, float t) const;

    ColorOrMap mA;
    ColorOrMap mB;
    ColorOrMap mAmountB;
    Operation mOperation = Operation::Mix;
};

template <> struct EnumDef<MixMap::Operation> {
    static constexpr EnumItem mData[] = {{0, "mix"}, {1, "add"}, {2, "sub"}, {3, "mul"}};
};

} // namespace Brivel::Halvet
