/*
 * Evaluates the child and sends red, green and blue separately through a curve read once from the
 * element's points.
 */
#include "maps/CurveMap.h"

#include "parsers/MtlParserXml.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

CurveMap::CurveMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                   const SharedPtr<UvMapper>& mapper)
    : MapBase("CurveMap", mapper) {
    using namespace XmlKind;
    // At least two points are required because the curve extends along its end segments, and a
    // single point has none.
    validator.validateChildren(
        node, {{"uvMap", 0, 1, 0}, {"child", 1, 1, 0}, {"point", 2, XML_UNBOUNDED, TEXT_PRESENT | FLOAT}});
    validator.validateNode(node, CHILDREN);
    mChild = reader.parseMap(validator, *node.getChild("child"), uvMapper);
    mCurve = Curve::read(validator, node);
}

Rgb CurveMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    const Rgb c = mChild.evalColor(ctx, cache);
    return Rgb(mCurve.eval(c.x), mCurve.eval(c.y), mCurve.eval(c.z));
}

} // namespace Brivel::Halvet
