/*
 * Reads the position by which the points of a curve or gradient are ordered and searched.
 */
#include "maps/PointPositions.h"

#include <cmath>

#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

float readPointPosition(const XmlValidator& validator, const XmlReaderNode& point) {
    String text;
    float position = 0.f;
    // A missing, unreadable or non-finite attribute gives the same error. NaN must not get
    // through: it would break the ordering that sortByPosition and segmentAround depend on.
    if (!point.tryGetAttribute("position", text) || !fromStr(text, position) || !std::isfinite(position))
        validator.fail(point, "Missing required float attribute: 'position'");
    return position;
}

} // namespace Brivel::Halvet
