#pragma once
#include "Brivel/Common.h"
#include "HalvetCore/Material.h"

namespace Brivel::Halvet {

/// An instance of a geometry group: a transform and its material sets.
class IInstance {
public:
    virtual ~IInstance() = default;
    /// Material ids follow the call order.
    virtual void addMaterial(const IMaterialSet& material) = 0;
};

/// One geometry group of the scene: the primitives the readers add, and its instances.
class IGeometryGroup {
public:
    virtual ~IGeometryGroup() = default;
};

} // namespace Brivel::Halvet
