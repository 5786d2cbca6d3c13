#pragma once
#include <limits>

#include "Brivel/Common.h"
#include "HalvetCore/Map.h"
#include "HalvetCore/Material.h"

namespace Brivel::Halvet {

/// How a material displaces the surface it is on.
struct StandaloneDisplacementParams {
    /// Empty: the material does not displace.
    SharedPtr<IMap> map;
    float min = 0.f;
    float max = 0.f;
    /// Minus infinity when not given.
    float waterLevel = -std::numeric_limits<float>::infinity();
    bool operator==(const StandaloneDisplacementParams&) const = default;
};

/// A material read from XML: the core's material set and the material's displacement settings.
struct StandaloneMaterial : IMaterialSet {
    StandaloneDisplacementParams displacement;
    bool operator==(const StandaloneMaterial&) const = default;
};

} // namespace Brivel::Halvet
