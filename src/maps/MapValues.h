#pragma once
#include "Brivel/Math.h"
#include "Brivel/Xml.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

/// Reads a required scale (a checker's or noise's `size`): a finite number other than 0. Anything else
/// fails on the element, naming it: a zero or unreadable scale would divide by zero or leave NaN everywhere.
float readScale(const XmlValidator& validator, const XmlReaderNode& node);

/// Reads a direction of three finite numbers; anything else fails on the element, naming it.
Dir readFiniteDir(const XmlValidator& validator, const XmlReaderNode& node);

/// Validates a map element that holds a required `mode` keyword and an optional `uvMap`, and reads the mode.
template <class Mode>
Mode readModeElement(const XmlValidator& validator, const XmlReaderNode& node, const String& label) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"mode", 1, 1, TEXT_PRESENT | TEXT}, {"uvMap", 0, 1, 0}});
    validator.validateNode(node, CHILDREN);
    return loadEnum<Mode>(*node.getChild("mode"), validator, label);
}

} // namespace Brivel::Halvet
