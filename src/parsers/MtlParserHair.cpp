// The hair material element.
#include <algorithm>
#include <cmath>

#include "HalvetCore/MtlData.h"
#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

namespace {

/// A number of 0..1 as read; a NaN ("nan" reads as a float) takes the default, not whatever the clamp leaves.
void readUnitFloat(const XmlReaderNode* node, float& field, float fallback) {
    tryGetValue(node, field);
    // Brings 1.7 to 1 and -0.2 to 0. The NaN test has to come first: std::min(1.f, NaN) yields 1,
    // so a NaN would otherwise pass as a full-strength value.
    field = std::isnan(field) ? fallback : std::max(0.f, std::min(1.f, field));
}

} // namespace

// Fills a HairMtlData from the optional children and turns it into a material at the end. A child
// that is absent leaves the default of its field in place.
StandaloneMaterial MtlParserXml::parseHairMtl(const XmlValidator& validator, const XmlReaderNode& node) {
    using namespace XmlKind;
    // One mapper is handed to every parseMap call of this material, so all its maps are read
    // against the same object.
    const auto uvMapper = makeSharedPtr<UvMapper>();
    constexpr std::uint32_t NUMBER = TEXT_PRESENT | FLOAT;
    // Each child may occur at most once, which is why a single getChild call for each name is
    // enough below.
    validator.validateChildren(node, {{"tint", 0, 1, 0},
                                      {"diffuseColor", 0, 1, 0},
                                      {"ior", 0, 1, 0},
                                      {"glossiness", 0, 1, 0},
                                      {"softness", 0, 1, 0},
                                      {"colorlessGlossiness", 0, 1, 0},
                                      {"highlightShift", 0, 1, 0},
                                      {"opacity", 0, 1, 0},
                                      {"melanin", 0, 1, 0},
                                      {"pheomelanin", 0, 1, 0},
                                      {"randomizeMelanin", 0, 1, NUMBER},
                                      {"colorlessSpecular", 0, 1, 0},
                                      {"coloredSpecular", 0, 1, 0},
                                      {"transmission", 0, 1, 0},
                                      {"glintStrength", 0, 1, 0},
                                      {"bump", 0, 1, 0},
                                      {"giSimplification", 0, 1, NUMBER}});
    validator.validateNode(node, CHILDREN);

    HairMtlData data;
    // A second, untouched copy supplies the fallbacks: by the time a NaN is noticed, the field in
    // data has already been overwritten.
    const HairMtlData defaults;
    // Ties element names to the fields they fill. The pointers refer to the local data object, so
    // it must stay in place until the loop is done. A new map or colour child needs an entry both
    // here and in the validation table above.
    const std::pair<const char*, ColorOrMap*> values[] = {
        {"tint", &data.tint},
        {"diffuseColor", &data.diffuseColor},
        {"ior", &data.ior},
        {"glossiness", &data.glossiness},
        {"softness", &data.softness},
        {"colorlessGlossiness", &data.colorlessGlossiness},
        {"highlightShift", &data.highlightShift},
        {"opacity", &data.opacity},
        {"melanin", &data.melanin},
        {"pheomelanin", &data.pheomelanin},
        {"colorlessSpecular", &data.colorlessSpecular},
        {"coloredSpecular", &data.coloredSpecular},
        {"transmission", &data.transmission},
        {"glintStrength", &data.glintStrength},
    };
    // In the order of the declaration, so the first failure is the same whatever the file's order.
    for (const auto& [name, field] : values)
        if (const XmlReaderNode* child = node.getChild(name)) *field = parseMap(validator, *child, uvMapper);
    readUnitFloat(node.getChild("randomizeMelanin"), data.melaninRandomization, defaults.melaninRandomization);
    // Bump needs a map, so only that part of the parsed value is kept and a plain number or colour
    // has no effect as one.
    if (const XmlReaderNode* bump = node.getChild("bump")) data.bumpMap = parseMap(validator, *bump, uvMapper).map;
    readUnitFloat(node.getChild("giSimplification"), data.giSimplification, defaults.giSimplification);

    // The hair element has no displacement child, so the displacement settings of the result stay
    // as constructed.
    StandaloneMaterial result;
    result.material = data.createMaterial();
    return result;
}

} // namespace Brivel::Halvet
