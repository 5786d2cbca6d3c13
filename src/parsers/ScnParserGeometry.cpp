/*
 * Reads the scene's geometry in two passes: every geometryGroup element is first collected into
 * one list, and displacement groups are then built from the complete list.
 */
#include "Context.h"
#include "parsers/DisplacementGroups.h"
#include "parsers/ScnParserXml.h"

namespace Brivel::Halvet {

void ScnParserXml::parseGeometryGroups(const XmlValidator& validator, const XmlReaderNode& scene) {
    const GeometryReading reading{*mContext, validator, filePath, logger, vfs};
    Stack<DisplacementGroup> groups;
    for (const XmlReaderNode* element : scene.getAllChildren("geometryGroup"))
        collectGeometryGroup(reading, *element, groups);
    buildDisplacementGroups(reading, groups);
}

} // namespace Brivel::Halvet
