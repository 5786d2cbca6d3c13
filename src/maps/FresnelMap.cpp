#include "maps/FresnelMap.h"

#include <algorithm>
#include <cmath>

#include "maps/UvMapperReader.h"
#include "parsers/MtlParserXml.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

FresnelMap::FresnelMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                       const SharedPtr<UvMapper>& mapper)
    : MapBase("FresnelMap", mapper) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"uvMap", 0, 1, 0}, {"child", 1, 1, 0}, {"ior", 1, 1, TEXT_PRESENT | FLOAT}});
    validator.validateNode(node, CHILDREN);
    mChild = reader.parseMap(validator, *node.getChild("child"), uvMapper);
    float ior = mShader.ior;
    // An index that is not a finite number above 0 is taken as unreadable.
    if (readValue(node.getChild("ior"), ior) && std::isfinite(ior) && ior > 0.f) mShader.ior = ior;
}

float FresnelMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    const float v = mChild.evalMono(ctx, cache);
    // NaN reads as 0, like a value below the range.
    return mShader.eval(v > 0.f ? std::min(v, 1.f) : 0.f);
}

} // namespace Brivel::Halvet
