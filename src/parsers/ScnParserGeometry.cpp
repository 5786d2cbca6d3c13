#include "parsers/ScnParserXml.h"

namespace Brivel::Halvet {

void ScnParserXml::parseGeometryGroups(const XmlValidator& validator, const XmlReaderNode& scene) {
    if (const auto* group = scene.getChild("geometryGroup"))
        validator.fail(*group, "Geometry groups ('geometryGroup') are not supported yet");
}

} // namespace Brivel::Halvet
