#pragma once
#include "Brivel/Common.h"
#include "Brivel/String.h"

namespace Brivel::Halvet {

/// A render element the frame buffer produces besides the final image.
struct RenderElementData {
    int type = 0;              // type code
    Brivel::String className;  // the core's class name of the type
    Brivel::String instanceName;
};

} // namespace Brivel::Halvet
