#pragma once
#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "HalvetCore/Map.h"

namespace Brivel::Halvet {

/// A constant colour, optionally with a map blended over it by the map's alpha.
struct ColorOrMap {
    Rgb color{0, 0, 0};
    SharedPtr<IMap> map;
};

} // namespace Brivel::Halvet
