#pragma once
#include "Brivel/Math.h"
#include "render/SceneDef.h"

namespace Brivel::Halvet {
struct CameraData;
struct SunParamsSharedWithSky;
} // namespace Brivel::Halvet

namespace Brivel::Halvet::Render {

/// Scene-wide facts a shading point can be asked about.
class PathTracer;
class Camera;

struct SceneInfo {
    Pos cameraPosition;
    Pos boundsMin, boundsMax;
    int width = 0, height = 0;
    const SunDef* sun = nullptr;
    const CameraDef* camera = nullptr;
    const Camera* cameraModel = nullptr;
    const SceneDef* def = nullptr;
    const PathTracer* tracer = nullptr;
    float exposure = 0; // stops, for the colour mapping maps may ask about
    /// The core's records the scene was compiled from (null for the renderer's own scenes).
    const CameraData* coreCamera = nullptr;
    const SunParamsSharedWithSky* coreSun = nullptr;
};

} // namespace Brivel::Halvet::Render
