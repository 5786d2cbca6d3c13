/*
 * Loads and evaluates two maps that query the surroundings of the shading point through a core
 * shader: one yields an open share as grey, the other a bump that rounds edges. Both constructors
 * validate the element, keep an optional map that scales the reach, and copy the remaining
 * settings straight into the shader. On evaluation the reach is computed first, by the shared
 * helper, and then passed to the shader together with the context.
 */
#include "maps/ProbeMaps.h"

#include "maps/UvMapperReader.h"
#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

namespace {

/// A maximum scaled by the mono of an optional map (its alpha ignored).
float scaled(float maximum, const SharedPtr<IMap>& map, const IShadeContext& ctx, MapCache* cache) {
    // Without a map the maximum applies in full. Otherwise it is multiplied by the mono as it
    // comes, with no clamp: 10 with mono 0.25 gives 2.5, and with mono 1.5 gives 15.
    if (!map) return maximum;
    float scratch = 1.f;
    return maximum * map->evalMono(ctx, cache, scratch);
}

} // namespace

AoMap::AoMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
             const SharedPtr<UvMapper>& mapper)
    : MapBase("AoMap", mapper) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"uvMap", 0, 1, 0},
                                      {"mappedDistance", 0, 1, 0},
                                      {"includeExclude", 0, 1, 0},
                                      {"maxDistance", 1, 1, TEXT_PRESENT | FLOAT},
                                      {"excludeMode", 0, 1, TEXT_PRESENT | TEXT},
                                      {"samples", 0, 1, TEXT_PRESENT | INTEGER},
                                      {"phongExponent", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"mixExponent", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"normalMode", 0, 1, TEXT_PRESENT | TEXT},
                                      {"offset", 0, 1, TEXT_PRESENT | DIRECTION}});
    validator.validateNode(node, CHILDREN);
    // Only the map part is kept. A mappedDistance given as a plain colour therefore leaves the
    // pointer null, and the full maxDistance is used.
    if (const XmlReaderNode* c = node.getChild("mappedDistance"))
        mDistanceMap = reader.parseMap(validator, *c, uvMapper).map;
    // maxDistance is the one setting the validation requires, so the NaN the member starts with is
    // meant to be replaced here.
    readValue(node.getChild("maxDistance"), mMaxDistance);
    // These go directly into the shader's own fields, so the shader keeps the only copy of them.
    readValue(node.getChild("samples"), mShader.samples);
    readValue(node.getChild("phongExponent"), mShader.phongExponent);
    readValue(node.getChild("mixExponent"), mShader.mixExponent);
    // Enum children are tested for presence first because loadEnum takes a reference to an
    // element; an absent one leaves the shader's own mode in place.
    if (const XmlReaderNode* c = node.getChild("normalMode"))
        mShader.normalMode = loadEnum<AoShader::NormalMode>(*c, validator, "normals mode");
    readValue(node.getChild("offset"), mShader.offset);
    if (const XmlReaderNode* c = node.getChild("excludeMode"))
        mShader.excludeMode = loadEnum<AoShader::ExcludeMode>(*c, validator, "exclude mode");
    // Names in the list are interpreted with the reader's node naming. The list and excludeMode
    // are independent children, so either may be given without the other.
    if (const XmlReaderNode* c = node.getChild("includeExclude"))
        mShader.setExcludedNodes(parseExcludeList(validator, *c, reader.nodeNaming));
}

Rgb AoMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    // Alpha is set inside evalMono, so colour and mono cannot disagree on it.
    const float v = evalMono(ctx, cache, alpha);
    return Rgb(v, v, v, v);
}

float AoMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    // The distance map is evaluated again for each call, at the same point and with the same cache
    // as the map itself.
    return mShader.eval(ctx, scaled(mMaxDistance, mDistanceMap, ctx, cache), {});
}

RoundEdgesMap::RoundEdgesMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                             const SharedPtr<UvMapper>& mapper)
    : MapBase("RoundEdgesMap", mapper) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"uvMap", 0, 1, 0},
                                      {"mappedRadius", 0, 1, 0},
                                      {"maxRadius", 1, 1, TEXT_PRESENT | FLOAT},
                                      {"samples", 0, 1, TEXT_PRESENT | INTEGER},
                                      {"legacyMode", 0, 1, TEXT_PRESENT | BOOLEAN}});
    validator.validateNode(node, CHILDREN);
    // As with the distance map above, a plain colour leaves the pointer null and the radius
    // unscaled.
    if (const XmlReaderNode* c = node.getChild("mappedRadius"))
        mRadiusMap = reader.parseMap(validator, *c, uvMapper).map;
    readValue(node.getChild("maxRadius"), mMaxRadius);
    readValue(node.getChild("samples"), mShader.samples);
    // samples and legacyMode are held by the shader alone, while the radius stays in the map
    // because it may differ from point to point.
    readValue(node.getChild("legacyMode"), mShader.legacyMode);
}

// This map acts through evalBump only. Colour and mono are constants, so neither the radius map
// nor the shader runs for them.
Rgb RoundEdgesMap::evalColor(const IShadeContext&, MapCache*, float& alpha) const {
    alpha = 1.f;
    return Rgb(0, 0, 0);
}

float RoundEdgesMap::evalMono(const IShadeContext&, MapCache*, float& alpha) const {
    alpha = 1.f;
    return 0.f;
}

Dir RoundEdgesMap::evalBump(const IShadeContext& ctx, MapCache* cache) const {
    // The radius is worked out per point, so a radius map can vary the rounding across a surface;
    // a mono of 0 passes radius 0 to the shader.
    return mShader.evalPerturbation(ctx, scaled(mMaxRadius, mRadiusMap, ctx, cache));
}

} // namespace Brivel::Halvet
