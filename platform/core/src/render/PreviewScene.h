#pragma once
#include "HalvetCore/MtlPreviewSetup.h"
#include "render/SceneDef.h"

namespace Brivel::Halvet::Render {

/// The material preview scene: a sphere with the previewed material on a checkered floor before a
/// back wall, lit by a key light (the sun) and a soft environment, seen by a camera that frames the
/// sphere. The image is width x height pixels.
AutoPtr<SceneDef> buildPreviewScene(const MtlPreviewSetup& setup, const MaterialSlots& material,
                                    const RenderSettings& settings);

} // namespace Brivel::Halvet::Render
