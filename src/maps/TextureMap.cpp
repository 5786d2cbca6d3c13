/*
 * Turns a texture element into a shader configuration and a load request, then answers evaluations
 * through the shader. The constructor fills a local Config and passes it, with the image path and
 * the shared shader, to the reader. The shader is configured later, so the map must not be
 * evaluated before the reader has dealt with its requests. The evaluations differ in the shader
 * call they make and in the alpha they report.
 */
#include "maps/TextureMap.h"

#include "maps/UvMapperReader.h"
#include "parsers/MtlParserXml.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

namespace {

/// Reads a `crop` or `placement` element: its four corners, each kept at its default when it does not read.
void readRect(const XmlValidator& validator, const XmlReaderNode& node, TextureRect& rect) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"startX", 1, 1, TEXT_PRESENT | FLOAT},
                                      {"endX", 1, 1, TEXT_PRESENT | FLOAT},
                                      {"startY", 1, 1, TEXT_PRESENT | FLOAT},
                                      {"endY", 1, 1, TEXT_PRESENT | FLOAT}});
    validator.validateNode(node, NO_ATTRIBUTES | CHILDREN);
    readValue(node.getChild("startX"), rect.startX);
    readValue(node.getChild("startY"), rect.startY);
    readValue(node.getChild("endX"), rect.endX);
    readValue(node.getChild("endY"), rect.endY);
}

} // namespace

TextureMap::TextureMap(const XmlValidator& validator, const XmlReaderNode& node, const Io::Path& directory,
                       const SharedPtr<UvMapper>& mapper, MtlParserXml& reader)
    : MapBase("TextureMap", mapper), mShader(makeSharedPtr<TextureShader>()) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"image", 1, 1, TEXT_PRESENT | TEXT},
                                      {"uvMap", 0, 1, 0},
                                      {"gamma", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"bumpStrength", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"interpolation", 0, 1, TEXT_PRESENT | TEXT},
                                      {"crop", 0, 1, CHILDREN},
                                      {"placement", 0, 1, CHILDREN}});
    validator.validateNode(node, CHILDREN);

    TextureShader::Config config;
    readValue(node.getChild("gamma"), config.gamma);
    readValue(node.getChild("bumpStrength"), config.bumpStrength);
    if (const XmlReaderNode* interpolation = node.getChild("interpolation"))
        config.interpolation =
            loadEnum<TextureShader::InterpolationMode>(*interpolation, validator, "interpolation mode");
    // The element's presence alone turns cropping on; corners that do not read leave it on with
    // their default values.
    if (const XmlReaderNode* crop = node.getChild("crop")) {
        config.cropEnabled = true;
        readRect(validator, *crop, config.crop);
    }
    // Independent of crop: both can be on at once, each with its own rectangle.
    if (const XmlReaderNode* placement = node.getChild("placement")) {
        config.placementEnabled = true;
        readRect(validator, *placement, config.placement);
    }
    // Dereferenced without a test, so a texture needs a mapper in force.
    config.uvMapper = *uvMapper;
    // The child is dereferenced untested, which is why image must stay a required element in the
    // table above.
    const Io::Path path = directory / Io::Path(node.getChild("image")->getValue());
    // Comes last, so that the request is made with all settings filled in. It gets the same shader
    // object the evaluations use, which is how the later setup reaches this map.
    reader.addImageTextureLoadRequest(path, config, mShader);
}

SharedPtr<IMap> TextureMap::create(MtlParserXml& reader, const XmlValidator& validator, const XmlReaderNode& node,
                                   const SharedPtr<UvMapper>& mapper) {
    return makeSharedPtr<TextureMap>(validator, node, reader.libraryDirectory(), mapper, reader);
}

Rgb TextureMap::evalColor(const IShadeContext& ctx, MapCache*, float& alpha) const {
    bool inside = false;
    const Rgb c = mShader->eval(ctx, true, inside);
    alpha = c.w;
    return c;
}

float TextureMap::evalMono(const IShadeContext& ctx, MapCache*, float& alpha) const {
    // The image's alpha is dropped here: (0.2, 0.4, 0.6) with alpha 0.5 gives 0.4 and alpha 1.
    alpha = 1.f;
    bool inside = false;
    return monoOf(mShader->eval(ctx, true, inside));
}

Dir TextureMap::evalBump(const IShadeContext& ctx, MapCache*) const {
    bool inside = false;
    // Decided at each call and not at construction, when the shader is not yet configured. The
    // calls need inside as an argument, but its result is not used.
    return mShader->normalMap ? mShader->evalNormalMap(ctx, inside) : mShader->evalBumpMap(ctx, inside);
}

} // namespace Brivel::Halvet
