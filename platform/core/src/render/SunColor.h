#pragma once
#include "Brivel/Math.h"

namespace Brivel::Halvet::Render {

/// The colour of sunlight after the atmosphere, for a sun at the given cosine above the horizon.
Rgb sunColor(float cosElevation, float turbidity);

} // namespace Brivel::Halvet::Render
