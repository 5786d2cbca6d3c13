/*
 * Turns tangent-space normals into world directions and bump offsets, giving zero where the basis
 * has no usable normal.
 */
#include "HalvetCore/ShadeContext.h"

#include <cmath>

namespace Brivel::Halvet {

namespace {

Dir unit(const Dir& d) {
    const float l = length(d);
    return l > 0.f && std::isfinite(l) ? d / l : Dir(0, 0, 0);
}

} // namespace

Dir fromTangentSpace(const BumpBase& basis, const Dir& t) {
    const Dir n = unit(basis.normal);
    if (length(n) == 0.f) return Dir(0, 0, 0);
    return unit(basis.dPdu) * t.x + unit(basis.dPdv) * t.y + n * t.z;
}

Dir tangentNormalBump(const BumpBase& basis, const Dir& t) {
    const Dir m = unit(fromTangentSpace(basis, t));
    // The result is an offset from the unit normal: an unperturbed t of (0, 0, 1) gives zero.
    return length(m) > 0.f ? m - unit(basis.normal) : Dir(0, 0, 0);
}

} // namespace Brivel::Halvet
