#include "maps/CurveMap.h"

#include <algorithm>

#include "maps/PointPositions.h"
#include "maps/UvMapperReader.h"
#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

CurveMap::CurveMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader, const SharedPtr<UvMapper>& mapper)
    : MapBase("CurveMap", mapper) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"uvMap", 0, 1, 0}, {"child", 1, 1, 0}, {"point", 2, XML_UNBOUNDED, TEXT_PRESENT | FLOAT}});
    validator.validateNode(node, CHILDREN);
    mChild = reader.parseMap(validator, *node.getChild("child"), uvMapper);
    for (const XmlReaderNode* point : node.getAllChildren("point")) {
        validator.validateAttributes(*point, {{"position", REQUIRED | FLOAT}});
        validator.validateNode(*point, TEXT_PRESENT);
        Key key{0.f, 0.f};
        if (!tryGetValue(point, key.value)) validator.fail(*point, "Curve point value is not a number: '" + point->getValue() + "'");
        key.position = readPointPosition(validator, *point);
        mKeys.push_back(key);
    }
    sortByPosition(mKeys);
    const std::size_t n = mKeys.size();
    mStartSlope = segmentSlope(mKeys[0], mKeys[1]);
    mEndSlope = segmentSlope(mKeys[n - 2], mKeys[n - 1]);
}

float CurveMap::curve(float x) const {
    const Key& first = mKeys.front();
    const Key& last = mKeys.back();
    if (!(x > first.position)) return first.value + (x - first.position) * mStartSlope;
    if (x >= last.position) return last.value + (x - last.position) * mEndSlope;
    const auto [j, k] = segmentAround(mKeys, x);
    const float t = (x - j->position) / (k->position - j->position);
    return (1.f - t) * j->value + t * k->value;
}

Rgb CurveMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    const Rgb c = mChild.evalColor(ctx, cache);
    return Rgb(curve(c.x), curve(c.y), curve(c.z));
}

} // namespace Brivel::Halvet
