#pragma once
#include <istream>

#include "Brivel/Path.h"
#include "Brivel/String.h"

namespace Brivel::Halvet {

/// One request of the preview: its header and its material text.
struct MtlPreviewRequest {
    float quality = 1.f;
    int resolutionX = 0;
    int resolutionY = 0;
    String filename;
    String body;
};

/// Reads the next request: the header fields as stream extraction reads them (each at most 4096
/// characters), then every byte up to a NUL or the end of input (at most 64 MiB). Raises Exception
/// "Wrong stdin input" for a bad header, and with its own message for a longer material text.
MtlPreviewRequest readMtlPreviewRequest(std::istream& in);

/// Runs the material preview request loop on standard input and output until the input ends.
void doMtlPreview(const Io::Path& workingDirectory);

} // namespace Brivel::Halvet
