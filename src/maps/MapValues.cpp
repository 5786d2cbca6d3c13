/*
 * Reads numbers from map elements and rejects at load time those the evaluation could not use, so
 * that the maps can divide by a scale or use a direction without testing it at each shading point.
 */
#include "maps/MapValues.h"

#include <cmath>

#include "maps/UvMapperReader.h"

namespace Brivel::Halvet {

float readScale(const XmlValidator& validator, const XmlReaderNode& node) {
    // The start value is never returned unread: a failed read takes the error branch, as do
    // infinity, NaN and -0, which compares equal to 0. Negative scales pass.
    float value = 0.f;
    if (!readValue(&node, value) || !std::isfinite(value) || value == 0.f)
        validator.fail(node, "Invalid value of " + node.getName() + "('" + node.getValue() +
                                 "'): must be a finite number other than 0");
    return value;
}

Dir readFiniteDir(const XmlValidator& validator, const XmlReaderNode& node) {
    // NaN in all three components marks the value as unset; a single component that is not finite
    // is enough to reject the element.
    Dir value(NAN, NAN, NAN);
    if (!readValue(&node, value) || !std::isfinite(value.x) || !std::isfinite(value.y) || !std::isfinite(value.z))
        validator.fail(node, "Invalid value of " + node.getName() + "('" + node.getValue() +
                                 "'): must be three finite numbers");
    return value;
}

} // namespace Brivel::Halvet
