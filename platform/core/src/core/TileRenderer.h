#pragma once
#include <atomic>
#include <cstdint>

#include "Brivel/Common.h"
#include "Brivel/Math.h"

namespace Brivel::Halvet {

class RenderingCore;

/// A rectangle of pixels, [x0, x1) x [y0, y1), in image coordinates (rows from the top).
struct RenderTile {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

/// One pass's samples of a tile: RGBA sums for the final image and for each render element.
struct TileSamples {
    RenderTile tile;
    int elementCount = 0;
    /// layer 0 = final image, layer 1 + i = render element i; each width * height * 4 floats.
    Stack<Stack<float>> layers;
    /// Samples taken per pixel in this pass (the same for every pixel).
    int samplesPerPixel = 1;

    void reset(const RenderTile& t, int elements) {
        tile = t;
        elementCount = elements;
        layers.assign(std::size_t(elements) + 1,
                      Stack<float>(std::size_t(t.width()) * std::size_t(t.height()) * 4, 0.f));
    }
    float* at(int layer, int x, int y) {
        return &layers[std::size_t(layer)]
                      [(std::size_t(y - tile.y0) * std::size_t(tile.width()) + std::size_t(x - tile.x0)) * 4];
    }
};

/// Draws the scene: the frame buffer's pass loop asks it for the samples of each tile.
class ITileRenderer {
public:
    virtual ~ITileRenderer() = default;
    /// Builds what rendering needs from the core's scene, settings and frame buffer (before the first pass).
    virtual void prepare(RenderingCore& core) = 0;
    /// Renders one pass of one tile; called concurrently for distinct tiles. Must check `cancelled` often.
    /// `seed` is the render's, the same for every pass and tile.
    virtual void renderTile(int pass, std::uint64_t seed, TileSamples& out, const std::atomic<bool>& cancelled) = 0;
    /// Rays traced so far (for statistics).
    virtual std::uint64_t rayCount() const { return 0; }
};

/// The core's path tracer.
AutoPtr<ITileRenderer> createPathTracer();

} // namespace Brivel::Halvet
