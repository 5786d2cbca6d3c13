/*
 * Passes a child map's colour and mono through unchanged and turns the same colour into a bump.
 * The constructor keeps the child map and the mapper's channel, and evalBump uses that channel to
 * fetch the tangent basis at the point. Every evaluation method first deals with the case of no
 * child map.
 */
#include "maps/NormalMap.h"

#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

NormalMap::NormalMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                     const SharedPtr<UvMapper>& mapper)
    : MapBase("NormalMap", mapper) {
    validator.validateChildren(node, {{"child", 1, 1, 0}, {"uvMap", 0, 1, 0}});
    validator.validateNode(node, XmlKind::CHILDREN);
    // Only the map part is kept, so a child given as a plain colour leaves mChild null and its
    // colour is dropped.
    mChild = reader.parseMap(validator, *node.getChild("child"), uvMapper).map;
    // Copied once here, which requires a mapper; evalBump then has no need to consult it.
    mMapChannel = uvMapper->mapChannel;
}

Rgb NormalMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    if (mChild) return mChild->evalColor(ctx, cache, alpha);
    alpha = 0.f;
    return Rgb(1, 0, 0);
}

float NormalMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    if (mChild) return mChild->evalMono(ctx, cache, alpha);
    alpha = 0.f;
    return 0.f;
}

Dir NormalMap::evalBump(const IShadeContext& ctx, MapCache* cache) const {
    if (!mChild) return Dir(0, 0, 0);
    // The child's alpha is required by the call but does not weaken the bump.
    float scratch = 0.f;
    const Rgb c = mChild->evalColor(ctx, cache, scratch);
    // Maps channels from [0, 1] to [-1, 1]: the colour (0.5, 0.5, 1) becomes (0, 0, 1), which
    // points straight along the normal.
    return tangentNormalBump(ctx.bumpBase(mMapChannel), Dir(2.f * c.x - 1.f, 2.f * c.y - 1.f, 2.f * c.z - 1.f));
}

} // namespace Brivel::Halvet
