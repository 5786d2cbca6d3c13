#pragma once
#include "Brivel/Path.h"
#include "Brivel/String.h"
#include "Brivel/Vfs.h"
#include "HalvetCore/CameraData.h"

namespace Brivel::Halvet {

/// Decodes an aperture or distortion image from a stream (the name's extension is a hint for the
/// decoder). False with the decoder's reason when it does not decode; the target is then unchanged.
bool loadCameraImage(Io::InputStream& stream, const Io::Path& name, CameraImage& target, String& error);

} // namespace Brivel::Halvet
