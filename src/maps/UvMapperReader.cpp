/*
 * Builds a mapper from a uvMap element in two stages. Modes, blur and channel go straight into the
 * mapper, while scale, offset and rotation are gathered in locals and folded into a single
 * transform at the end. Angles are in degrees in the file and in radians in the mapper.
 */
#include "maps/UvMapperReader.h"

#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

AutoPtr<UvMapper> createUvMapper(const XmlValidator& validator, const XmlReaderNode& node) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"mode", 1, 1, TEXT_PRESENT | TEXT},
                                      {"mapChannel", 0, 1, TEXT_PRESENT | INTEGER},
                                      {"scale", 0, 1, TEXT_PRESENT | DIRECTION},
                                      {"offset", 0, 1, TEXT_PRESENT | DIRECTION},
                                      {"rotateZ", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"enviroRotate", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"enviroMode", 0, 1, TEXT_PRESENT | TEXT},
                                      {"wrapModeU", 0, 1, TEXT_PRESENT | TEXT},
                                      {"wrapModeV", 0, 1, TEXT_PRESENT | TEXT},
                                      {"blur", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"useRealWorldScale", 0, 1, TEXT_PRESENT | BOOLEAN}});
    validator.validateNode(node, NO_ATTRIBUTES | CHILDREN);

    auto mapper = makeAutoPtr<UvMapper>();
    // The one setting without a fallback: mode is a required element and is dereferenced untested.
    mapper->mode = loadEnum<UvMapper::Mode>(*node.getChild("mode"), validator, "UVW mapping mode");
    // The wrap modes have to be known before the transform is computed below, because it depends
    // on them. An absent element keeps the mapper's own default.
    if (const auto* c = node.getChild("wrapModeU"))
        mapper->wrapModeU = loadEnum<UvMapper::WrapMode>(*c, validator, "U wrap mode");
    if (const auto* c = node.getChild("wrapModeV"))
        mapper->wrapModeV = loadEnum<UvMapper::WrapMode>(*c, validator, "V wrap mode");
    if (const auto* c = node.getChild("enviroMode"))
        mapper->enviroMode = loadEnum<UvMapper::EnviroMapping>(*c, validator, "enviro mapping mode");

    float enviroRotate = 0.f;
    readValue(node.getChild("enviroRotate"), enviroRotate);
    // Degrees to radians: 90 becomes about 1.5708.
    mapper->enviroRotation = enviroRotate * 0.0174532924f;
    readValue(node.getChild("blur"), mapper->blur);
    readValue(node.getChild("mapChannel"), mapper->mapChannel);

    // These starting values stand for any element that is absent: no shift, no scaling, no turn.
    Dir offset(0, 0, 0), scale(1, 1, 1);
    float rotateZ = 0.f;
    bool realWorld = false;
    readValue(node.getChild("offset"), offset);
    readValue(node.getChild("rotateZ"), rotateZ);
    readValue(node.getChild("scale"), scale);
    readValue(node.getChild("useRealWorldScale"), realWorld);
    // Must come after all the reads above. The mapper keeps the combined result, not the separate
    // scale, offset and angle.
    mapper->transform = UvMapper::computeTollanTransform(scale, offset, rotateZ * 0.0174532924f, mapper->wrapModeU,
                                                         mapper->wrapModeV, realWorld);
    return mapper;
}

} // namespace Brivel::Halvet
