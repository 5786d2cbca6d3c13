#pragma once
#include <mutex>

#include "HalvetCore/FrameBuffer.h"
#include "core/TileRenderer.h"
#include "core/ToneMapping.h"

namespace Brivel::Halvet {

/// The core's frame buffer: float RGBA sums of the final image (layer 0) and of every render element
/// (layer 1 + i) over the render region, with the samples each pixel received and the passes each tile
/// of the region has accumulated. Images are the sums divided by the samples. Thread-safe.
class FrameBuffer final : public IFrameBuffer {
public:
    static constexpr int TILE_SIZE = 32;

    /// A copy of an element's image (-1 = final image) at the full resolution; pixels outside the region
    /// are 0. Flags: see ImageFlags.
    Bitmap getImage(int element, int flags, int reserved = 0) const override;
    /// Drops everything accumulated (the arguments are not used).
    void clear(int a = 0, int b = 0, int c = 0) override;
    void setCallbacks(SharedPtr<IFrameBufferCallbacks> callbacks) override;
    /// Writes the accumulated state as a multi-part OpenEXR file (part 0 the final image with its
    /// sample and pass counts, then one part per render element). Raises Exception on failure.
    void dumpToFile(const Io::Path& file, int reserved = 0) override;
    /// Reads a dump of a render of the same image size, region and render elements back into this
    /// buffer; a later continued render goes on from its passes.
    Expected<FrameBufferHistory, Brivel::String> loadHistory(const Io::Path& file) override;
    Pixel getResolution() const override;
    /// Raises Exception for an empty size, or a region that is empty, reversed or outside the image.
    void setResolution(Pixel size, Pixel regionStart, Pixel regionEnd) override;
    int getRenderElementCount() const override;
    const Brivel::String& getRenderElementName(int index) const override;
    void addRenderElement(const RenderElementData& data) override;

    Pixel regionStart() const;
    Pixel regionEnd() const;
    Stack<RenderElementData> renderElements() const;

    // The render side, used by the core's pass loop.

    /// Allocates the sums for the current resolution and render elements (kept when they did not change).
    /// Raises Exception when the memory cannot be had.
    void allocate();
    /// The tiles of the region, row by row from the top left (after allocate).
    Stack<RenderTile> tiles() const;
    /// Passes accumulated by each tile (after allocate).
    Stack<int> tilePasses() const;
    /// Passes every tile has accumulated.
    int completedPasses() const;
    /// Adds one pass's samples of tile `tileIndex`.
    void accumulate(int tileIndex, const TileSamples& samples);
    /// Render time of the passes accumulated, kept with a dump.
    double elapsedSeconds() const;
    void addElapsedSeconds(double seconds);
    void setToneMapping(const ToneMapping& toneMapping);
    /// While set, loadHistory refuses.
    void setRendering(bool rendering);
    /// Tells the callbacks that the shown image changed.
    void notifyImageChanged();

private:
    void checkElement(int element) const;
    /// The mean of an element's samples per pixel (-1: the final image); the lock is held.
    Bitmap averagedLayer(int element) const;
    void dropAccumulation();
    Stack<RenderTile> makeTiles() const;

    mutable std::mutex mLock;
    Pixel mSize{800, 600};
    Pixel mRegionStart{0, 0};
    Pixel mRegionEnd{800, 600};
    Stack<RenderElementData> mElements;
    Stack<Brivel::String> mElementNames;
    SharedPtr<IFrameBufferCallbacks> mCallbacks;
    ToneMapping mToneMapping;
    bool mRendering = false;

    // Accumulation; empty until allocate.
    Stack<Stack<float>> mLayers; // 1 + elements, each width * height * 4
    Stack<float> mSamples;       // width * height
    Stack<RenderTile> mTiles;
    Stack<int> mTilePasses;
    double mElapsed = 0;
};

} // namespace Brivel::Halvet
