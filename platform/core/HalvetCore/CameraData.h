#pragma once
#include "Brivel/Math.h"

namespace Brivel::Halvet {

/// The core's camera record.
struct CameraData {
    Pos origin{0, 0, 0};
};

} // namespace Brivel::Halvet
