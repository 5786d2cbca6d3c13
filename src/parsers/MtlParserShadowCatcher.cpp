// The shadow catcher material element.
#include "HalvetCore/MtlData.h"
#include "parsers/MtlParserXml.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

// Each row pairs an enum number with the keyword accepted in the file. The numbering here starts
// at 1, while ProjectMode below starts at 0, so the rows must follow the enum and not their
// position.
template <> struct EnumDef<ShadowCatcherMtlData::ShadingMode> {
    static constexpr EnumItem mData[] = {{1, "Final"}, {2, "Composite"}, {3, "FinalNoAlpha"}};
};
template <> struct EnumDef<ShadowCatcherMtlData::ProjectMode> {
    static constexpr EnumItem mData[] = {{0, "Backplate"}, {1, "Environment"}, {2, "None"}};
};

StandaloneMaterial MtlParserXml::parseShadowcatcherMtl(const XmlValidator& validator, const XmlReaderNode& node) {
    using namespace XmlKind;
    const auto uvMapper = makeSharedPtr<UvMapper>();
    // The two numbers after a name are the fewest and the most times it may occur. shadingMode and
    // emission must occur exactly once, which is why their getChild results are dereferenced below
    // without a null test.
    validator.validateChildren(node, {{"reflect", 0, 1, 0},
                                      {"shadingMode", 1, 1, TEXT_PRESENT | TEXT},
                                      {"projectionMode", 0, 1, TEXT_PRESENT | TEXT},
                                      {"projectAllMaps", 0, 1, TEXT_PRESENT | BOOLEAN},
                                      {"emission", 1, 1, 0},
                                      {"shadowAmount", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"bump", 0, 1, 0},
                                      {"offscreenOverride", 0, 1, 0}});
    validator.validateNode(node, CHILDREN);

    ShadowCatcherMtlData data;
    data.shadingMode =
        loadEnum<ShadowCatcherMtlData::ShadingMode>(*node.getChild("shadingMode"), validator, "shading mode");
    // At most one element can be here, so the loop runs once or not at all, and without the
    // element the default of data stands.
    for (const XmlReaderNode* c : node.getAllChildren("projectionMode"))
        data.projectionMode = loadEnum<ShadowCatcherMtlData::ProjectMode>(*c, validator, "project mode");
    readValue(node.getChild("shadowAmount"), data.shadowAmount);
    readValue(node.getChild("projectAllMaps"), data.projectAllMaps);
    data.emission = parseMap(validator, *node.getChild("emission"), uvMapper);
    // Only the map part is kept. A bump element holding just a number gives a value without a map,
    // so bumpMap stays null.
    for (const XmlReaderNode* c : node.getAllChildren("bump")) data.bumpMap = parseMap(validator, *c, uvMapper).map;
    for (const XmlReaderNode* c : node.getAllChildren("offscreenOverride")) {
        data.offscreenOverride = parseMap(validator, *c, uvMapper);
        // The flag tells an override that was given, even a black constant, from none at all,
        // which the value alone could not show.
        data.offscreenOverrideGiven = true;
    }
    for (const XmlReaderNode* reflect : node.getAllChildren("reflect")) {
        // reflect itself is optional, but once present it needs all three children, so the
        // dereferences below rely on this check having run first.
        validator.validateChildren(*reflect, {{"color", 1, 1, 0}, {"ior", 1, 1, 0}, {"glossiness", 1, 1, 0}});
        validator.validateNode(*reflect, CHILDREN);
        data.reflect.color = parseMap(validator, *reflect->getChild("color"), uvMapper);
        data.reflect.ior = parseMap(validator, *reflect->getChild("ior"), uvMapper);
        data.reflect.glossiness = parseMap(validator, *reflect->getChild("glossiness"), uvMapper);
    }

    StandaloneMaterial result;
    result.material = data.createMaterial();
    return result;
}

} // namespace Brivel::Halvet
