// The skin material element.
#include "HalvetCore/MtlData.h"
#include "parsers/MtlParserXml.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

template <> struct EnumDef<BssrdfType> { static constexpr EnumItem mData[] = {{0, "Directional"}, {1, "Diffusion"}}; };

namespace {

/// The index of a layer element, or a failure naming the kind of layer. A text that does not read whole as
/// an integer fails too, whatever number it begins with.
int layerIndex(const XmlValidator& validator, const XmlReaderNode& layer, int count, const char* kind) {
    int index = 0;
    // The value is read before its range is tested, and fail does not return, so the index handed
    // back lies in 0 to count - 1. With a count of 3, index 2 passes, while 3 and -1 fail with
    // "between 0 and 2".
    if (!tryGetValue(layer.getChild("index"), index) || index < 0 || index >= count)
        validator.fail(layer, String("Invalid ") + kind + " layer index. Allowed values are between 0 and " +
                                  String::number((long long)(count - 1)) + ".");
    return index;
}

} // namespace

StandaloneMaterial MtlParserXml::parseSkinMtl(const XmlValidator& validator, const XmlReaderNode& node) {
    using namespace XmlKind;
    const auto uvMapper = makeSharedPtr<UvMapper>();
    // The most subsurface and reflection elements allowed equals the number of layers of that
    // kind. This limits the count only; which layer an element fills is decided by its index,
    // checked in layerIndex.
    validator.validateChildren(node, {{"skinColor", 1, 1, 0},
                                      {"sssRadiusScale", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"sssMode", 0, 1, TEXT_PRESENT | TEXT},
                                      {"sssFraction", 0, 1, 0},
                                      {"subsurface", 0, SkinMtlData::SUBSURFACE_LAYERS, 0},
                                      {"reflection", 0, SkinMtlData::REFLECTION_LAYERS, 0},
                                      {"opacity", 0, 1, 0},
                                      {"bump", 0, 1, 0}});
    validator.validateNode(node, CHILDREN);

    SkinMtlData data;
    data.skinColor = parseMap(validator, *node.getChild("skinColor"), uvMapper);
    readValue(node.getChild("sssRadiusScale"), data.sssRadiusScale);
    // An absent optional element gives an empty list, so the default in data is left as it is.
    for (const XmlReaderNode* c : node.getAllChildren("sssFraction"))
        data.sssFraction = parseMap(validator, *c, uvMapper);
    for (const XmlReaderNode* c : node.getAllChildren("sssMode"))
        data.sssMode = loadEnum<BssrdfType>(*c, validator, "SSS mode");

    // Layers by their index, in document order: a repeated index fills the same layer again.
    const auto fill = [&](const XmlReaderNode& layer, const char* name, ColorOrMap& field) {
        // A field is written only when its child is present. If two elements have index 0, the
        // first with a radius and the second with a weight, layer 0 ends up with both; if both
        // give a radius, the later one wins.
        for (const XmlReaderNode* c : layer.getAllChildren(name)) field = parseMap(validator, *c, uvMapper);
    };
    for (const XmlReaderNode* layer : node.getAllChildren("subsurface")) {
        // Runs before layerIndex, so that by then the layer is known to have exactly one index
        // child.
        validator.validateChildren(*layer, {{"index", 1, 1, TEXT_PRESENT | INTEGER},
                                            {"scatterColor", 0, 1, 0},
                                            {"radius", 0, 1, 0},
                                            {"weight", 0, 1, 0}});
        validator.validateNode(*layer, CHILDREN);
        // A reference, so that the fills write straight into data. The cast to an unsigned type
        // cannot wrap, as layerIndex has refused negative numbers.
        SkinMtlData::SubsurfaceLayer& target =
            data.subsurface[std::size_t(layerIndex(validator, *layer, SkinMtlData::SUBSURFACE_LAYERS, "SSS"))];
        fill(*layer, "scatterColor", target.scatterColor);
        fill(*layer, "radius", target.radius);
        fill(*layer, "weight", target.weight);
    }
    for (const XmlReaderNode* layer : node.getAllChildren("reflection")) {
        validator.validateChildren(
            *layer,
            {{"index", 1, 1, TEXT_PRESENT | INTEGER}, {"color", 0, 1, 0}, {"glossiness", 0, 1, 0}, {"ior", 0, 1, 0}});
        validator.validateNode(*layer, CHILDREN);
        // Reflection layers are counted apart from subsurface layers: index 0 here and index 0
        // above name different targets.
        SkinMtlData::ReflectionLayer& target =
            data.reflection[std::size_t(layerIndex(validator, *layer, SkinMtlData::REFLECTION_LAYERS, "reflection"))];
        fill(*layer, "color", target.color);
        fill(*layer, "glossiness", target.glossiness);
        fill(*layer, "ior", target.ior);
    }
    for (const XmlReaderNode* c : node.getAllChildren("opacity")) data.opacity = parseMap(validator, *c, uvMapper);
    // A constant in the bump element is dropped, since only the map pointer is taken.
    for (const XmlReaderNode* c : node.getAllChildren("bump")) data.bumpMap = parseMap(validator, *c, uvMapper).map;

    StandaloneMaterial result;
    // Called last, when all the fields read above are in place.
    result.material = data.createMaterial();
    return result;
}

} // namespace Brivel::Halvet
