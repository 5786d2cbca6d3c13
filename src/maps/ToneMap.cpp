/*
 * Passes a child's colour through a fixed chain of arithmetic steps, with the optional ones
 * switched by flags read at construction. evalColor runs the whole chain, while evalBump takes a
 * shorter path through the child's bump and the multiplier alone.
 */
#include "maps/ToneMap.h"

#include <algorithm>
#include <cmath>

#include "maps/UvMapperReader.h"
#include "parsers/MtlParserXml.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

ToneMap::ToneMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                 const SharedPtr<UvMapper>& mapper)
    : MapBase("ToneMap", mapper) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"uvMap", 0, 1, 0},
                                      {"child", 1, 1, 0},
                                      {"alphaMultiplier", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"multiplier", 0, 1, TEXT_PRESENT | COLOR},
                                      {"offset", 0, 1, TEXT_PRESENT | COLOR},
                                      {"clamp", 0, 1, TEXT_PRESENT | BOOLEAN},
                                      {"abs", 0, 1, TEXT_PRESENT | BOOLEAN},
                                      {"invert", 0, 1, TEXT_PRESENT | BOOLEAN},
                                      {"removeToneMapping", 0, 1, TEXT_PRESENT | BOOLEAN}});
    validator.validateNode(node, CHILDREN);
    readValue(node.getChild("multiplier"), mMultiplier);
    readValue(node.getChild("alphaMultiplier"), mAlphaMultiplier);
    readValue(node.getChild("offset"), mOffset);
    readValue(node.getChild("invert"), mInvert);
    readValue(node.getChild("clamp"), mClamp);
    readValue(node.getChild("abs"), mAbs);
    readValue(node.getChild("removeToneMapping"), mRemoveToneMapping);
    // The child gets this map's mapper as the one in force.
    mChild = reader.parseMap(validator, *node.getChild("child"), uvMapper);
}

Rgb ToneMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = mAlphaMultiplier;
    // With multiplier 2 and offset -0.5, a child value of 0.2 becomes -0.1. Inverting makes that
    // 1.1, which the clamp cuts to 1. Without the inversion, abs gives 0.1, whereas clamping
    // before abs would give 0.
    Rgb c = mChild.evalColor(ctx, cache) * mMultiplier + mOffset;
    if (mInvert) c = Rgb(1, 1, 1) - c;
    for (int i = 0; i < 3; ++i) {
        if (mAbs) c[i] = std::fabs(c[i]);
        if (mClamp) c[i] = std::clamp(c[i], 0.f, 1.f);
    }
    // Follows the clamp, which therefore bounds what goes into colorUnMap, not what comes out.
    if (mRemoveToneMapping) c = ctx.colorUnMap(c, ColorMappingExclude::ToneMapping);
    return c;
}

Dir ToneMap::evalBump(const IShadeContext& ctx, MapCache* cache) const {
    // A plain value does not vary over the surface, so it has no bump.
    if (!mChild.hasMap()) return Dir(0, 0, 0);
    // A multiplier of (0.5, 1, 1.5) has mean 1 and leaves the bump as it is.
    return mChild.evalBump(ctx, cache) * monoOf(mMultiplier);
}

} // namespace Brivel::Halvet
