#pragma once
#include "Brivel/Math.h"

namespace Brivel::Halvet {

/// How the core's material preview scene is set up.
struct MtlPreviewSetup {
    int sceneType = 1;        // 1: a sphere on a backdrop under two lights
    float sceneScale = 100.f; // size of the preview scene in scene units
    float quality = 1.f;      // 0..1 and above: more passes at higher quality
    float lightIntensity = 1.f;
    float environmentIntensity = 1.f;
    Dir upAxis{0, 1, 0};
    Dir viewAxis{0, 0, 1};
    int backdropPattern = 0; // 0: checkered backdrop
    bool showBackdrop = true;
};

} // namespace Brivel::Halvet
