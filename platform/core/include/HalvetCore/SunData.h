#pragma once
#include "Brivel/Math.h"
#include "HalvetCore/ExcludedNodes.h"

namespace Brivel::Halvet {

struct SunParamsSharedWithSky {
    /// How the sun's colour is found.
    enum ColorMode : int {
        CONSTANT_WHITE = 0,     // white, scaled by colorMult
        REALISTIC = 1,          // the physical sun colour for its elevation and the turbidity
        REALISTIC_TEXTURED = 2, // as realistic, also tinting what the sun lights by the sky
    };
    /// The scene's sun as a sky sees it; the renderer fills these from SunData.
    ColorMode colorMode = REALISTIC;
    Dir dirTo{0, 0, 1};
    Dir dirUp{0, 0, 1};
    Rgb colorMult{1, 1, 1};
    float sizeMult = 1.f;
    float turbidity = 2.5f;
};

/// The scene's sun: a distant light. A scene's sun element rewrites every field.
struct SunData {
    /// True once the scene gave a sun; without one the renderer has no sun.
    bool enabled = false;
    SunParamsSharedWithSky::ColorMode colorMode = SunParamsSharedWithSky::REALISTIC;
    /// Unit direction from the scene towards the sun (world space).
    Dir dirTo{0, 0, 1};
    /// Unit direction of the world's up (the sun's elevation is measured against it).
    Dir dirUp{0, 0, 1};
    /// Multiplies the sun's colour.
    Rgb colorMult{1, 1, 1};
    /// Multiplies the sun's apparent size (soft shadows grow with it).
    float sizeMult = 1.f;
    /// Whether the sun's disc is seen by camera rays, reflections and refractions.
    bool visibleDirect = true;
    bool visibleReflect = true;
    bool visibleRefract = true;
    bool emitPhotons = true;
    /// Haziness of the atmosphere for the realistic colour modes.
    float turbidity = 2.5f;
    /// The nodes the sun lights: an included list lights only those, an excluded one all others.
    ExcludedNodes includeExclude;
    /// The scene node the sun belongs to (null: none).
    NodeId node = nullptr;
};

} // namespace Brivel::Halvet
