/*
 * Runs the child's colour through a correction that is built once, while the element is parsed,
 * and then reused. The child is evaluated first, the correction next, and the renderer's colour
 * mapping is undone last, so that step works on corrected values. Bump skips the colour steps and
 * takes just a multiplier from the same correction.
 */
#include "maps/ColorCorrectMap.h"

#include "maps/UvMapperReader.h"
#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

ColorCorrectMap::ColorCorrectMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                                 const SharedPtr<UvMapper>& mapper, const Io::VirtualFileSystem& vfs)
    : MapBase("ColorCorrectMap", mapper) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"uvMap", 0, 1, 0},
                                      {"child", 1, 1, 0},
                                      {"tonemappingShader", 0, 1, CHILDREN},
                                      {"removeToneMapping", 0, 1, TEXT_PRESENT | BOOLEAN}});
    validator.validateNode(node, CHILDREN);
    readValue(node.getChild("removeToneMapping"), mRemoveToneMapping);
    TonemappingContext context;
    context.importContext(validator, node);
    mShader = TonemappingShader(context, vfs);
    mChild = reader.parseMap(validator, *node.getChild("child"), uvMapper);
}

SharedPtr<IMap> ColorCorrectMap::create(MtlParserXml& reader, const XmlValidator& validator, const XmlReaderNode& node,
                                        const SharedPtr<UvMapper>& mapper) {
    return makeSharedPtr<ColorCorrectMap>(validator, node, reader, mapper, *reader.vfs);
}

Rgb ColorCorrectMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    // The child is asked for its colour without an alpha, so alpha stays 1 whatever the child
    // holds.
    const Rgb c = mShader.evalRgb(mChild.evalColor(ctx, cache));
    return mRemoveToneMapping ? ctx.colorUnMap(c, ColorMappingExclude::ToneMapping) : c;
}

Dir ColorCorrectMap::evalBump(const IShadeContext& ctx, MapCache* cache) const {
    // A child that is a plain constant has no bump to scale, so the multiplier is not consulted.
    if (!mChild.hasMap()) return Dir(0, 0, 0);
    return mChild.evalBump(ctx, cache) * mShader.bumpMultiplier();
}

} // namespace Brivel::Halvet
