#pragma once
#include "Brivel/Math.h"
#include "Brivel/Xml.h"

namespace Brivel::Halvet {

/// Reads a required scale (a checker's or noise's `size`): a finite number other than 0. Anything else
/// fails on the element, naming it: a zero or unreadable scale would divide by zero or leave NaN everywhere.
float readScale(const XmlValidator& validator, const XmlReaderNode& node);

/// Reads a direction of three finite numbers; anything else fails on the element, naming it.
Dir readFiniteDir(const XmlValidator& validator, const XmlReaderNode& node);

} // namespace Brivel::Halvet
