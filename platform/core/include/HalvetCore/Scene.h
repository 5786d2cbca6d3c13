#pragma once
#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "HalvetCore/CameraData.h"
#include "HalvetCore/ColorOrMap.h"
#include "HalvetCore/ExcludedNodes.h"
#include "HalvetCore/GeometryGroup.h"
#include "HalvetCore/Material.h"
#include "HalvetCore/SunData.h"

namespace Brivel::Halvet {

/// The scene the core renders.
class IScene {
public:
    virtual ~IScene() = default;
    virtual CameraData& getCamera() = 0;
    virtual SunData& getSun() = 0;
    /// Exists for every index; safe for distinct indices at once.
    virtual IGeometryGroup* getGeometryGroup(int index) = 0;
    virtual void setEnvironment(const ColorOrMap& value, int index) = 0;
    virtual void setGlobalMedium(const IMaterialSet& medium) = 0;
    virtual void setRenderSelected(const ExcludedNodes& nodes, int index) = 0;
};

} // namespace Brivel::Halvet
