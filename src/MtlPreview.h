#pragma once
#include "Brivel/Path.h"

namespace Brivel::Halvet {

/// Runs the material preview request loop on standard input and output until the input ends.
void doMtlPreview(const Io::Path& workingDirectory);

} // namespace Brivel::Halvet
