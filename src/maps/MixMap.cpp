/*
 * Builds a map from two inputs and one operation, then evaluates colour, mono and bump along the
 * same path: input a, input b, the weight, and last the shared combine step. The constructor
 * checks the element's structure before it reads anything, and it loads the weight input only for
 * the mix operation. The evaluation methods rely on that, since the weight input is not evaluated
 * for the other operations.
 */
#include "maps/MixMap.h"

#include <algorithm>

#include "Brivel/InternalError.h"
#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

MixMap::MixMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
               const SharedPtr<UvMapper>& mapper)
    : MapBase("MixMap", mapper) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"uvMap", 0, 1, 0},
                                      {"a", 1, 1, 0},
                                      {"b", 1, 1, 0},
                                      {"amountB", 0, 1, 0},
                                      {"operation", 1, 1, TEXT_PRESENT | TEXT}});
    validator.validateNode(node, CHILDREN);
    // getChild is dereferenced without a test here because validateChildren has already required
    // exactly one a, one b and one operation.
    mA = reader.parseMap(validator, *node.getChild("a"), uvMapper);
    mB = reader.parseMap(validator, *node.getChild("b"), uvMapper);
    mOperation = loadEnum<Operation>(*node.getChild("operation"), validator, "operation");
    if (mOperation == Operation::Mix) {
        const XmlReaderNode* amount = node.getChild("amountB");
        // amountB is optional in the child list since only mix needs it, so its presence is
        // checked by hand. The dereference on the next line relies on fail not returning.
        if (!amount) validator.fail(node, "amountB node is required with mix operation");
        mAmountB = reader.parseMap(validator, *amount, uvMapper);
    }
}

float MixMap::weight(const IShadeContext& ctx, MapCache* cache) const {
    // Skips amountB for add, sub and mul, where it was never read from the element and combine
    // ignores t.
    if (mOperation != Operation::Mix) return 0.f;
    return std::clamp(mAmountB.evalMono(ctx, cache), 0.f, 1.f);
}

// Results are not clamped. With a = 0.2 and b = 0.8, mix at t = 0.25 gives 0.15 + 0.2 = 0.35,
// while sub gives -0.6.
template <class T> T MixMap::combine(const T& a, const T& b, float t) const {
    switch (mOperation) {
    case Operation::Mix: return a * (1.f - t) + b * t;
    case Operation::Add: return a + b;
    case Operation::Sub: return a - b;
    case Operation::Mul: return a * b;
    }
    // Reached only if mOperation holds a number outside the four enumerators.
    Detail::throwStopException("maps/Maps", __LINE__);
}

Rgb MixMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    // The result is opaque whatever the inputs are: they are evaluated through the overload that
    // hands back no alpha.
    alpha = 1.f;
    const Rgb a = mA.evalColor(ctx, cache);
    const Rgb b = mB.evalColor(ctx, cache);
    return combine(a, b, weight(ctx, cache));
}

float MixMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    const float a = mA.evalMono(ctx, cache);
    const float b = mB.evalMono(ctx, cache);
    return combine(a, b, weight(ctx, cache));
}

Dir MixMap::evalBump(const IShadeContext& ctx, MapCache* cache) const {
    const Dir a = mA.evalBump(ctx, cache);
    const Dir b = mB.evalBump(ctx, cache);
    return combine(a, b, weight(ctx, cache));
}

} // namespace Brivel::Halvet
