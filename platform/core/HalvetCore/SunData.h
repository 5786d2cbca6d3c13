/*
 * Plain description of the sun whose defaults give a disabled white sun straight along +z.
 */
#pragma once
#include "Brivel/Math.h"
#include "HalvetCore/ExcludedNodes.h"

namespace Brivel::Halvet {

// Wrapping the unscoped enum keeps its enumerators out of the namespace.
struct SunParamsSharedWithSky {
    enum ColorMode : int { CONSTANT_WHITE = 0, REALISTIC = 1, REALISTIC_TEXTURED = 2 };
};

/// The scene's sun.
struct SunData {
    bool enabled = false; // true once a scene gives a sun
    SunParamsSharedWithSky::ColorMode colorMode = SunParamsSharedWithSky::REALISTIC;
    Dir dirTo{0, 0, 1};
    Dir dirUp{0, 0, 1};
    Rgb colorMult{1, 1, 1};
    float sizeMult = 1.f;
    bool visibleDirect = true;
    bool visibleReflect = true;
    bool visibleRefract = true;
    bool emitPhotons = true;
    float turbidity = 2.5f;
    // Empty and excluding by default, so affects() is true for every node.
    ExcludedNodes includeExclude;
    NodeId node = nullptr;
};

} // namespace Brivel::Halvet
