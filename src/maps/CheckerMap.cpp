#include "maps/CheckerMap.h"

#include <cmath>

#include "maps/MapValues.h"

namespace Brivel::Halvet {

namespace {

/// Parity of the cell x falls in: x rounded to the nearest whole number, ties to even, so a dividing
/// plane belongs to the cell with the even number. Not a number and values beyond the 32-bit range are even.
int cellParity(float x) {
    const float k = std::nearbyint(x);
    if (!(k >= -2147483648.f && k < 2147483648.f)) return 0;
    return int(static_cast<long long>(k) & 1);
}

} // namespace

CheckerMap::CheckerMap(const XmlValidator& validator, const XmlReaderNode& node, const SharedPtr<UvMapper>& mapper)
    : MapBase("CheckerMap", mapper) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"size", 1, 1, TEXT_PRESENT | FLOAT}});
    validator.validateNode(node, CHILDREN);
    mSize = readScale(validator, *node.getChild("size"));
}

float CheckerMap::checker(const Pos& t, float size) {
    int s = 0;
    for (int i = 0; i < 3; ++i) {
        float x = size * t[i];
        x = x + x;
        x = x + 0.5f;
        s += cellParity(x);
    }
    return (s & 1) ? 0.f : 1.f;
}

float CheckerMap::evalMono(const IShadeContext& ctx, MapCache*, float& alpha) const {
    alpha = 1.f;
    return checker(uvMapper->computeUvw(ctx), mSize);
}

Rgb CheckerMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    const float v = evalMono(ctx, cache, alpha);
    return Rgb(v, v, v, v);
}

} // namespace Brivel::Halvet
