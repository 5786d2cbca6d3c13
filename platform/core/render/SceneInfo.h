#pragma once
#include "Brivel/Math.h"
#include "render/SceneDef.h"

namespace Brivel::Halvet::Render {

/// Scene-wide facts a shading point can be asked about.
struct SceneInfo {
    Pos cameraPosition;
    Pos boundsMin, boundsMax;
    int width = 0, height = 0;
    const SunDef* sun = nullptr;
    const CameraDef* camera = nullptr;
    /// The compiler of the core's scene keeps its own state here (the scene's sun record).
    const void* source = nullptr;
};

} // namespace Brivel::Halvet::Render
