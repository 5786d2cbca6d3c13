#pragma once
// Feature-guided denoising of a progressive render: non-local means on the colour divided by the
// albedo, with the albedo and normal images as guides.
#include "HalvetCore/FrameBuffer.h"

namespace Brivel::Halvet {

struct DenoiseOptions {
    /// 0 leaves the image as it is, 1 gives the filtered image; values between blend the two.
    float amount = 1.f;
    /// Half width of the search window, in pixels.
    int radius = 6;
    /// Bands of rows filtered in parallel; 0: one per thread of the scheduler.
    int threads = 0;
};

/// Denoises colour (RGBA, alpha kept). albedo and normal (the render elements of the same size,
/// normals as unit vectors in rgb) are optional guides: edges in them are never blurred across. The
/// noise level is estimated from the image itself, tile by tile, so it follows the pass count.
/// Pixels that are not finite are replaced from their neighbours; lone pixels far brighter than their
/// neighbourhood (fireflies) are taken down to a few times its level before filtering.
Bitmap denoise(const Bitmap& color, const Bitmap* albedo, const Bitmap* normal, const DenoiseOptions& options = {});

} // namespace Brivel::Halvet
