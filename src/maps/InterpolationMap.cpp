/*
 * Uses the child's mono value as a position among keys, each of which is a map or constant of its
 * own, and blends the two neighbours. Colour and mono share one template and differ only in how a
 * key is evaluated. Keys are sorted once at construction, and the lookup relies on that order.
 */
#include "maps/InterpolationMap.h"

#include "HalvetCore/Curve.h"
#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

InterpolationMap::InterpolationMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                                   const SharedPtr<UvMapper>& mapper)
    : MapBase("InterpolationMap", mapper) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"uvMap", 0, 1, 0}, {"child", 1, 1, 0}, {"point", 2, XML_UNBOUNDED, 0}});
    validator.validateNode(node, CHILDREN);
    mChild = reader.parseMap(validator, *node.getChild("child"), uvMapper);
    for (const XmlReaderNode* point : node.getAllChildren("point")) {
        ColorOrMap value = reader.parseMap(validator, *point, uvMapper);
        mKeys.push_back({std::move(value), readPointPosition(validator, *point)});
    }
    // The end tests and the segment search in blend need ascending positions, while the element
    // may list its points in any order.
    sortByPosition(mKeys);
}

template <class Eval> auto InterpolationMap::blend(const IShadeContext& ctx, MapCache* cache, const Eval& eval) const {
    const float d = mChild.evalMono(ctx, cache);
    // The negated test also sends a NaN position to the first key. At least two points are
    // demanded at parsing, so front and back have a key to return.
    if (!(d > mKeys.front().position)) return eval(mKeys.front().value);
    if (d >= mKeys.back().position) return eval(mKeys.back().value);
    const auto [j, k] = segmentAround(mKeys, d);
    // Keys at 0.2 and 0.6 with d = 0.3 give t = 0.25, so the result is 0.75 of the lower key plus
    // 0.25 of the upper.
    const float t = (d - j->position) / (k->position - j->position);
    const auto a = eval(j->value);
    const auto b = eval(k->value);
    return a * (1.f - t) + b * t;
}

Rgb InterpolationMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    return blend(ctx, cache, [&](const ColorOrMap& v) { return v.evalColor(ctx, cache); });
}

float InterpolationMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    return blend(ctx, cache, [&](const ColorOrMap& v) { return v.evalMono(ctx, cache); });
}

} // namespace Brivel::Halvet
