/*
 * Keeps running sums of render samples under one mutex and turns them into images on request.
 * Setting the resolution or adding an element empties the sums, allocate creates them, and
 * accumulate then adds one tile's pass at a time. getImage divides the sums by the sample counts,
 * with extra steps for denoised and noise elements. dumpToFile stores the raw sums and counts, and
 * loadHistory puts them back so that later passes add on. An empty mLayers means that nothing is
 * allocated.
 */
#include "core/FrameBuffer.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "Brivel/Exception.h"
#include "Brivel/ImageReader.h"
#include "core/Denoiser.h"

namespace Brivel::Halvet {

namespace {

String num(long long v) { return String::number(v); }

String sizeText(Pixel p) { return num(p.x) + "x" + num(p.y); }

/// The element's type code as the dump stores it (-1 when it has none).
int typeCode(const RenderElementData& e) { return e.type ? *e.type : -1; }

/// Below this brightness the relative noise is taken against it instead.
constexpr float NOISE_FLOOR = 1e-3f;

// loadHistory accepts exactly this number, so a change to the layout of the dump needs a new one.
constexpr int DUMP_VERSION = 1;
// Only written: loadHistory compares part names from part 1 on.
constexpr const char* FINAL_PART_NAME = "final";

} // namespace

// Element -1 maps to layer 0 and element i to layer i + 1. The index is not checked here, so
// callers pass one that checkElement accepted or one from a loop over mElements.
Bitmap FrameBuffer::averagedLayer(int element) const {
    Bitmap image(mSize.x, mSize.y);
    if (mLayers.empty()) return image;
    const float* sums = mLayers[std::size_t(element + 1)].data();
    // Pixels without samples, such as those outside the region, are skipped, which also avoids a
    // division by zero.
    for (std::size_t i = 0; i < mSamples.size(); ++i)
        if (mSamples[i] > 0) {
            const float inv = 1.f / mSamples[i];
            for (std::size_t c = 0; c < 4; ++c) image.pixels[i * 4 + c] = sums[i * 4 + c] * inv;
        }
    return image;
}

// Works on a private copy while the lock is held, so no pass can be added between reading a layer
// and reading the sample counts. Denoising runs under the lock too, and accumulate waits for it.
Bitmap FrameBuffer::getImage(int element, int flags, int) const {
    std::lock_guard<std::mutex> g(mLock);
    checkElement(element);
    Bitmap image = averagedLayer(element);
    // The element's own layer is the colour that gets filtered. Without an allocation the filter
    // is skipped.
    if (element >= 0 && typeCode(mElements[std::size_t(element)]) == RenderElementType::DENOISED && !mLayers.empty()) {
        // Guided by the first albedo and normal elements, when the scene has them.
        Optional<Bitmap> albedo, normals;
        // The test for an empty guide makes the first element of each type win; later duplicates
        // are ignored. The guides are averaged here because the filter needs means, not sums.
        for (std::size_t e = 0; e < mElements.size(); ++e) {
            const int code = typeCode(mElements[e]);
            if (code == RenderElementType::ALBEDO && !albedo) albedo = averagedLayer(int(e));
            if (code == RenderElementType::NORMALS && !normals) normals = averagedLayer(int(e));
        }
        DenoiseOptions options;
        options.amount = mElements[std::size_t(element)].denoiseAmount;
        image = denoise(image, albedo ? &*albedo : nullptr, normals ? &*normals : nullptr, options);
    }
    // At this point image holds the mean of the squares, and layer 0 supplies the mean. Example:
    // samples 1 and 3 give a mean of 2 and a mean square of 5, so the noise is sqrt((5 - 4) / (2 -
    // 1)) = 1, or 0.5 when relative.
    if (element >= 0 && typeCode(mElements[std::size_t(element)]) == RenderElementType::NOISE && !mLayers.empty()) {
        // The layer holds the squared samples: their spread around the final image's mean gives the
        // standard error of each pixel's mean (0 until a pixel has two samples).
        const RenderElementData& options = mElements[std::size_t(element)];
        const float* sums = mLayers[0].data();
        for (std::size_t i = 0; i < mSamples.size(); ++i) {
            const float n = mSamples[i];
            float* d = &image.pixels[i * 4];
            for (std::size_t c = 0; c < 3; ++c) {
                float noise = 0;
                if (n >= 2) {
                    const float mean = sums[i * 4 + c] / n;
                    // Rounding can push the difference slightly below zero, where sqrt would give
                    // NaN. Dividing by n - 1 needs the two samples tested above.
                    noise = std::sqrt(std::max(0.f, d[c] - mean * mean) / (n - 1.f));
                    if (options.relative) noise /= std::max(std::fabs(mean), NOISE_FLOOR);
                }
                // An overflowed sum would give an infinite or NaN result, which is shown as 0.
                d[c] = std::isfinite(noise) ? noise * options.multiplier : 0.f;
            }
            d[3] = n > 0 ? 1.f : 0.f;
        }
    }
    const std::size_t n = std::size_t(mSize.x) * std::size_t(mSize.y);
    const bool toneMapped = flags & ImageFlags::TONE_MAPPED;
    const bool alpha = flags & ImageFlags::ALPHA;
    // Runs last, so the denoiser and the noise estimate see values before tone mapping. It covers
    // the whole image, including pixels outside the region, which become opaque when alpha is not
    // asked for.
    for (std::size_t i = 0; i < n; ++i) {
        float* d = &image.pixels[i * 4];
        if (toneMapped) {
            const Rgb c = mToneMapping.apply(Rgb(d[0], d[1], d[2]));
            d[0] = c.x, d[1] = c.y, d[2] = c.z;
        }
        if (!alpha) d[3] = 1.f;
    }
    return image;
}

// Zeroes the sums in place and keeps the layers and tiles allocated, unlike dropAccumulation. A
// following allocate therefore finds them and returns at once.
void FrameBuffer::clear(int, int, int) {
    {
        std::lock_guard<std::mutex> g(mLock);
        for (auto& layer : mLayers) std::fill(layer.begin(), layer.end(), 0.f);
        std::fill(mSamples.begin(), mSamples.end(), 0.f);
        std::fill(mTilePasses.begin(), mTilePasses.end(), 0);
        mElapsed = 0;
    }
    // Called after the inner block has released the lock: notifyImageChanged takes mLock itself,
    // and a std::mutex must not be locked twice by one thread.
    notifyImageChanged();
}

void FrameBuffer::setCallbacks(SharedPtr<IFrameBufferCallbacks> callbacks) {
    std::lock_guard<std::mutex> g(mLock);
    mCallbacks = std::move(callbacks);
}

Pixel FrameBuffer::getResolution() const {
    std::lock_guard<std::mutex> g(mLock);
    return mSize;
}

// All checks come before the first assignment, so a refused call leaves the buffer as it was. The
// region includes its start and excludes its end.
void FrameBuffer::setResolution(Pixel size, Pixel regionStart, Pixel regionEnd) {
    if (size.x <= 0 || size.y <= 0) throw Exception("Invalid image size " + sizeText(size));
    if (regionStart.x < 0 || regionStart.y < 0 || regionEnd.x > size.x || regionEnd.y > size.y)
        throw Exception("Invalid render region from (" + num(regionStart.x) + ", " + num(regionStart.y) + ") to (" +
                        num(regionEnd.x) + ", " + num(regionEnd.y) + "): it must lie inside the image of " +
                        sizeText(size));
    // Together with the bounds check above, this ensures that makeTiles yields at least one tile.
    if (regionEnd.x <= regionStart.x || regionEnd.y <= regionStart.y)
        throw Exception("Invalid render region from (" + num(regionStart.x) + ", " + num(regionStart.y) + ") to (" +
                        num(regionEnd.x) + ", " + num(regionEnd.y) + "): its end must lie after its start");
    std::lock_guard<std::mutex> g(mLock);
    // Setting the same geometry again keeps the passes, so a render can be continued.
    if (size == mSize && regionStart == mRegionStart && regionEnd == mRegionEnd) return;
    mSize = size;
    mRegionStart = regionStart;
    mRegionEnd = regionEnd;
    dropAccumulation();
}

Pixel FrameBuffer::regionStart() const {
    std::lock_guard<std::mutex> g(mLock);
    return mRegionStart;
}

Pixel FrameBuffer::regionEnd() const {
    std::lock_guard<std::mutex> g(mLock);
    return mRegionEnd;
}

int FrameBuffer::getRenderElementCount() const {
    std::lock_guard<std::mutex> g(mLock);
    return int(mElements.size());
}

const Brivel::String& FrameBuffer::getRenderElementName(int index) const {
    std::lock_guard<std::mutex> g(mLock);
    // Unlike checkElement, this refuses -1: the final image has no entry in mElementNames.
    if (index < 0 || index >= int(mElementNames.size()))
        throw Exception("Render element index " + num(index) + " out of range");
    return mElementNames[std::size_t(index)];
}

// Names and elements are appended together because both are read with the same index. The sums go,
// since the number of layers no longer matches.
void FrameBuffer::addRenderElement(const RenderElementData& data) {
    std::lock_guard<std::mutex> g(mLock);
    mElements.push_back(data);
    mElementNames.push_back(data.instanceName.empty() ? data.className : data.instanceName);
    dropAccumulation();
}

Stack<RenderElementData> FrameBuffer::renderElements() const {
    std::lock_guard<std::mutex> g(mLock);
    return mElements;
}

// Reads mElements without locking, so the caller must hold mLock.
void FrameBuffer::checkElement(int element) const {
    if (element < -1 || element >= int(mElements.size()))
        throw Exception("Render element index " + num(element) + " out of range");
}

// The caller holds mLock. All the arrays are emptied together because their sizes depend on one
// another, and allocate takes an empty mLayers as its cue to build them again.
void FrameBuffer::dropAccumulation() {
    mLayers.clear();
    mSamples.clear();
    mTiles.clear();
    mTilePasses.clear();
    mElapsed = 0;
}

// The grid starts at the region's corner, not the image's, and the last column and row are
// clipped. A region of 800 x 600 gives 25 x 19 tiles, the bottom row 24 pixels high. The order
// matters: mTilePasses uses the same index, and loadHistory relies on getting the same tiles
// again.
Stack<RenderTile> FrameBuffer::makeTiles() const {
    Stack<RenderTile> tiles;
    for (int y = mRegionStart.y; y < mRegionEnd.y; y += TILE_SIZE)
        for (int x = mRegionStart.x; x < mRegionEnd.x; x += TILE_SIZE)
            tiles.push_back({x, y, std::min(x + TILE_SIZE, mRegionEnd.x), std::min(y + TILE_SIZE, mRegionEnd.y)});
    return tiles;
}

void FrameBuffer::allocate() {
    std::lock_guard<std::mutex> g(mLock);
    if (!mLayers.empty()) return;
    // Widened before multiplying, so that a large image does not overflow int.
    const std::size_t pixels = std::size_t(mSize.x) * std::size_t(mSize.y);
    try {
        mLayers.assign(mElements.size() + 1, Stack<float>(pixels * 4, 0.f));
        mSamples.assign(pixels, 0.f);
        mTiles = makeTiles();
        mTilePasses.assign(mTiles.size(), 0);
    } catch (const std::bad_alloc&) {
        // Memory can run out after mLayers was filled. Emptying everything keeps a later call from
        // taking a half-built buffer for a complete one.
        dropAccumulation();
        throw Exception("Not enough memory for a frame buffer of " + sizeText(mSize) + " with " +
                        num((long long)mElements.size()) + " render elements");
    }
}

Stack<RenderTile> FrameBuffer::tiles() const {
    std::lock_guard<std::mutex> g(mLock);
    return mTiles;
}

Stack<int> FrameBuffer::tilePasses() const {
    std::lock_guard<std::mutex> g(mLock);
    return mTilePasses;
}

// The slowest tile decides: passes of 3, 3 and 2 give 2. The empty case is handled apart because
// min_element would return the end iterator.
int FrameBuffer::completedPasses() const {
    std::lock_guard<std::mutex> g(mLock);
    return mTilePasses.empty() ? 0 : *std::min_element(mTilePasses.begin(), mTilePasses.end());
}

// Sums, sample counts and the pass count change under one lock, so a reader sees a tile's pass
// either whole or not at all.
void FrameBuffer::accumulate(int tileIndex, const TileSamples& s) {
    std::lock_guard<std::mutex> g(mLock);
    // A call without an allocation or with an index outside the tiles is ignored without an error.
    if (mLayers.empty() || tileIndex < 0 || tileIndex >= int(mTiles.size())) return;
    const RenderTile& t = mTiles[std::size_t(tileIndex)];
    const std::size_t width = std::size_t(mSize.x), tw = std::size_t(t.width());
    // Samples with fewer layers than the buffer fill only the first ones; surplus layers are
    // ignored.
    const std::size_t layers = std::min(mLayers.size(), s.layers.size());
    for (std::size_t l = 0; l < layers; ++l) {
        float* dst = mLayers[l].data();
        const float* src = s.layers[l].data();
        for (int y = t.y0; y < t.y1; ++y) {
            // The target is addressed in image coordinates, the source in tile coordinates. In an
            // image 800 wide, row 65 of a full tile at (32, 64) starts at (65 * 800 + 32) * 4 =
            // 208128 in the layer and at 1 * 32 * 4 = 128 in the samples.
            float* row = dst + (std::size_t(y) * width + std::size_t(t.x0)) * 4;
            const float* in = src + std::size_t(y - t.y0) * tw * 4;
            for (std::size_t i = 0; i < tw * 4; ++i) row[i] += in[i];
        }
    }
    // The count is shared by all layers, so it is raised once per pixel, outside the layer loop.
    for (int y = t.y0; y < t.y1; ++y)
        for (int x = t.x0; x < t.x1; ++x) mSamples[std::size_t(y) * width + std::size_t(x)] += float(s.samplesPerPixel);
    ++mTilePasses[std::size_t(tileIndex)];
}

double FrameBuffer::elapsedSeconds() const {
    std::lock_guard<std::mutex> g(mLock);
    return mElapsed;
}

void FrameBuffer::addElapsedSeconds(double seconds) {
    std::lock_guard<std::mutex> g(mLock);
    mElapsed += seconds;
}

void FrameBuffer::setToneMapping(const ToneMapping& toneMapping) {
    bool changed;
    {
        std::lock_guard<std::mutex> g(mLock);
        changed = !(toneMapping == mToneMapping);
        mToneMapping = toneMapping;
    }
    // An unchanged mapping sends no notification. The call stands outside the block because it
    // locks mLock again.
    if (changed) notifyImageChanged();
}

// Takes the lock that loadHistory holds while it checks the flag and replaces the sums, so a
// render cannot be marked as started in between.
void FrameBuffer::setRendering(bool rendering) {
    std::lock_guard<std::mutex> g(mLock);
    mRendering = rendering;
}

void FrameBuffer::notifyImageChanged() {
    // The local copy lets the callback run without the lock, so it may call getImage, and keeps
    // the object alive if setCallbacks replaces it meanwhile.
    SharedPtr<IFrameBufferCallbacks> callbacks;
    {
        std::lock_guard<std::mutex> g(mLock);
        callbacks = mCallbacks;
    }
    if (callbacks) callbacks->postEffectsRecomputed();
}

// ---- dump and history ----

void FrameBuffer::dumpToFile(const Io::Path& file, int) {
    using OIIO::TypeDesc;
    // The state is copied into these under the lock and written to disk after its release, so slow
    // file access does not hold up accumulate. The price is a second copy of the sums in memory.
    Stack<OIIO::ImageSpec> specs;
    Stack<Stack<float>> parts;
    {
        std::lock_guard<std::mutex> g(mLock);
        const std::size_t pixels = std::size_t(mSize.x) * std::size_t(mSize.y);
        // Without an allocation the parts are still written, filled with zeros.
        const bool accumulated = !mLayers.empty();
        for (std::size_t l = 0; l <= mElements.size(); ++l) {
            const bool final = l == 0;
            OIIO::ImageSpec spec(mSize.x, mSize.y, final ? 6 : 4, TypeDesc::FLOAT);
            spec.channelnames = {"R", "G", "B", "A"};
            if (final) {
                spec.channelnames.push_back("samples");
                spec.channelnames.push_back("passes");
            }
            spec.alpha_channel = 3;
            spec.attribute("compression", "zip");
            spec.attribute("oiio:subimagename", final ? FINAL_PART_NAME : mElementNames[l - 1].toUtf8());
            if (final) {
                spec.attribute("halvet:dumpVersion", DUMP_VERSION);
                spec.attribute("halvet:elements", int(mElements.size()));
                spec.attribute("halvet:tileSize", TILE_SIZE);
                spec.attribute("halvet:regionStartX", mRegionStart.x);
                spec.attribute("halvet:regionStartY", mRegionStart.y);
                spec.attribute("halvet:regionEndX", mRegionEnd.x);
                spec.attribute("halvet:regionEndY", mRegionEnd.y);
                spec.attribute("halvet:passes",
                               mTilePasses.empty() ? 0 : *std::min_element(mTilePasses.begin(), mTilePasses.end()));
                spec.attribute("halvet:elapsed", float(mElapsed));
            } else {
                spec.attribute("halvet:elementType", typeCode(mElements[l - 1]));
            }
            const int channels = spec.nchannels;
            Stack<float> data(pixels * std::size_t(channels), 0.f);
            if (accumulated) {
                const float* sums = mLayers[l].data();
                // Raw sums are stored, not means, so that a resumed render can simply add to them.
                for (std::size_t i = 0; i < pixels; ++i)
                    for (int c = 0; c < 4; ++c)
                        data[i * std::size_t(channels) + std::size_t(c)] = sums[i * 4 + std::size_t(c)];
                if (final) {
                    for (std::size_t i = 0; i < pixels; ++i) data[i * 6 + 4] = mSamples[i];
                    // The pass count of a tile is painted over all its pixels; those outside the
                    // region keep 0.
                    for (std::size_t t = 0; t < mTiles.size(); ++t) {
                        const RenderTile& tile = mTiles[t];
                        for (int y = tile.y0; y < tile.y1; ++y)
                            for (int x = tile.x0; x < tile.x1; ++x)
                                data[(std::size_t(y) * std::size_t(mSize.x) + std::size_t(x)) * 6 + 5] =
                                    float(mTilePasses[t]);
                    }
                }
            }
            specs.push_back(std::move(spec));
            parts.push_back(std::move(data));
        }
    }

    try {
        writeReplacing(file, [&](const std::string& path) {
            auto out = OIIO::ImageOutput::create("openexr");
            if (!out) throw Exception(OIIO::geterror());
            // A multi-part OpenEXR file needs the specs of all its parts at the first open; the
            // loop then moves to each further part with AppendSubimage.
            if (!out->open(path, int(specs.size()), specs.data())) throw Exception(out->geterror());
            for (std::size_t p = 0; p < specs.size(); ++p) {
                if (p > 0 && !out->open(path, specs[p], OIIO::ImageOutput::AppendSubimage))
                    throw Exception(out->geterror());
                if (!out->write_image(TypeDesc::FLOAT, parts[p].data())) throw Exception(out->geterror());
            }
            // Checked as well, since a write error may surface only when the file is closed.
            if (!out->close()) throw Exception(out->geterror());
        });
    } catch (const std::exception& e) {
        throw Exception("Cannot dump the frame buffer to '" + file.genericStr() + "': " + String(e.what()));
    }
}

// Reads and checks everything into locals and replaces the members only at the end, so a refused
// file leaves the current accumulation intact.
Expected<FrameBufferHistory, Brivel::String> FrameBuffer::loadHistory(const Io::Path& file) {
    using Result = Expected<FrameBufferHistory, Brivel::String>;
    const String prefix = "Cannot resume from '" + file.genericStr() + "': ";
    std::optional<Stack<Io::ExrPartSize>> parts;
    try {
        parts = Io::exrHeaders(Io::readFileBytes(file));
    } catch (const Exception& e) {
        return Result::error(prefix + e.message());
    }
    if (!parts || parts->empty()) return Result::error(prefix + "not a frame buffer dump");
    {
        // The decoder allocates for the size a header claims as it opens the file: a dump of another size
        // is refused before.
        std::lock_guard<std::mutex> g(mLock);
        for (const Io::ExrPartSize& part : *parts)
            if (part.width != mSize.x || part.height != mSize.y)
                return Result::error(prefix + "its image size " + String::number((long long)part.width) + "x" +
                                     String::number((long long)part.height) + " differs from the render's " +
                                     sizeText(mSize));
    }
    // Dumps are always written as OpenEXR: no other decoder is asked.
    auto in = OIIO::ImageInput::create("openexr");
    OIIO::ImageSpec head;
    if (!in) return Result::error(prefix + String(OIIO::geterror()));
    if (!in->open(file.fsPath().string(), head)) return Result::error(prefix + String(in->geterror()));
    // The default 0 differs from DUMP_VERSION, so an ordinary EXR without the attribute is refused
    // here.
    if (head.get_int_attribute("halvet:dumpVersion", 0) != DUMP_VERSION || head.nchannels != 6)
        return Result::error(prefix + "not a frame buffer dump");

    // Held to the end of the load. The size is compared again below because the lock was released
    // after the first check and the resolution may have changed since.
    std::lock_guard<std::mutex> g(mLock);
    if (mRendering) return Result::error(prefix + "a render is running");
    if (head.width != mSize.x || head.height != mSize.y)
        return Result::error(prefix + "its image size " + sizeText({head.width, head.height}) +
                             " differs from the render's " + sizeText(mSize));
    // A missing attribute reads as -1, which no valid region contains, so it fails the comparison.
    const Pixel start{head.get_int_attribute("halvet:regionStartX", -1),
                      head.get_int_attribute("halvet:regionStartY", -1)};
    const Pixel end{head.get_int_attribute("halvet:regionEndX", -1), head.get_int_attribute("halvet:regionEndY", -1)};
    // Pass counts belong to tiles, so another region or tile size would assign them to the wrong
    // pixels.
    if (start != mRegionStart || end != mRegionEnd || head.get_int_attribute("halvet:tileSize", 0) != TILE_SIZE)
        return Result::error(prefix + "its render region differs from the render's");
    if (head.get_int_attribute("halvet:elements", -1) != int(mElements.size()))
        return Result::error(prefix + "its render elements differ from the scene's");

    const std::size_t pixels = std::size_t(mSize.x) * std::size_t(mSize.y);
    Stack<Stack<float>> layers(mElements.size() + 1);
    Stack<float> finalPart(pixels * 6);
    for (std::size_t l = 0; l < layers.size(); ++l) {
        if (!in->seek_subimage(int(l), 0)) return Result::error(prefix + "it lacks the part of a render element");
        const OIIO::ImageSpec& spec = in->spec();
        // Elements must match in order as well as in name and type. The default -2 keeps a missing
        // attribute apart from -1, the code of an element without a type.
        if (l > 0 && (spec.get_string_attribute("oiio:subimagename") != mElementNames[l - 1].toUtf8() ||
                      spec.get_int_attribute("halvet:elementType", -2) != typeCode(mElements[l - 1])))
            return Result::error(prefix + "its render elements differ from the scene's");
        if (spec.width != mSize.x || spec.height != mSize.y || spec.nchannels != (l == 0 ? 6 : 4))
            return Result::error(prefix + "a part has the wrong size");
        Stack<float> data(pixels * std::size_t(spec.nchannels));
        if (!in->read_image(int(l), 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, data.data()))
            return Result::error(prefix + String(in->geterror()));
        layers[l].resize(pixels * 4);
        const std::size_t channels = std::size_t(spec.nchannels);
        // Drops the two extra channels of part 0, so that all layers have the four channels
        // accumulate expects.
        for (std::size_t i = 0; i < pixels; ++i)
            for (std::size_t c = 0; c < 4; ++c) layers[l][i * 4 + c] = data[i * channels + c];
        // Part 0 is kept with its six channels; samples and passes are taken from it below.
        if (l == 0) finalPart = std::move(data);
    }

    // From here on no check can refuse the file. As mLayers is now filled, the next allocate keeps
    // the loaded sums.
    mLayers = std::move(layers);
    mSamples.assign(pixels, 0.f);
    for (std::size_t i = 0; i < pixels; ++i) mSamples[i] = finalPart[i * 6 + 4];
    mTiles = makeTiles();
    mTilePasses.assign(mTiles.size(), 0);
    // One pixel per tile is enough because the dump gives them all the same count. In an image 800
    // wide, the tile at (32, 0) reads index 32 * 6 + 5 = 197.
    for (std::size_t t = 0; t < mTiles.size(); ++t)
        mTilePasses[t] =
            int(finalPart[(std::size_t(mTiles[t].y0) * std::size_t(mSize.x) + std::size_t(mTiles[t].x0)) * 6 + 5]);
    mElapsed = head.get_float_attribute("halvet:elapsed", 0.f);
    FrameBufferHistory history;
    // A dump taken in the middle of a pass has uneven tiles; the lowest count is reported, while
    // mTilePasses keeps the count of each tile.
    history.passes = *std::min_element(mTilePasses.begin(), mTilePasses.end());
    history.elapsedSeconds = mElapsed;
    return history;
}

} // namespace Brivel::Halvet
