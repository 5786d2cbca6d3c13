/*
 * Defines the image type, the result type and the abstract interface through which callers
 * configure, read, dump and reload a frame buffer.
 */
#pragma once
#include <cstdint>
#include <variant>

#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"
#include "HalvetCore/RenderElement.h"

namespace Brivel::Halvet {

/// RGBA float image, rows top to bottom.
struct Bitmap {
    int width = 0;
    int height = 0;
    Stack<float> pixels; // width * height * 4

    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h) * 4, 0.f) {}
    // Gives the first of four consecutive floats of a pixel: in an image 4 wide, at(1, 2) starts
    // at (2 * 4 + 1) * 4 = 36. Coordinates are not checked and must lie inside the image. Widening
    // to size_t before multiplying keeps large images from overflowing int.
    float* at(int x, int y) { return &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]; }
    const float* at(int x, int y) const { return &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]; }
};

/// A value or an error text.
template <class T, class E> class Expected {
    std::variant<T, E> mData;

public:
    Expected(T value) : mData(std::move(value)) {}
    static Expected error(E e) {
        // Starts from a default value that the error then replaces, so T must be
        // default-constructible.
        Expected r{T{}};
        r.mData = std::move(e);
        return r;
    }
    bool hasValue() const { return mData.index() == 0; }
    explicit operator bool() const { return hasValue(); }
    // Throws std::bad_variant_access when an error is held, so test hasValue() first; getError()
    // does the same when a value is held.
    T& value() { return std::get<0>(mData); }
    const T& value() const { return std::get<0>(mData); }
    const E& getError() const { return std::get<1>(mData); }
};

/// What a frame buffer dump holds, for resuming.
struct FrameBufferHistory {
    int passes = 0;
    SharedPtr<void> data; // the core's accumulated state
};

/// getImage flags.
namespace ImageFlags {
// Each flag is a separate bit, so they combine with |.
inline constexpr int TONE_MAPPED = 0x001;
inline constexpr int ALPHA = 0x002;
inline constexpr int POST_EFFECTS = 0x004;
inline constexpr int DISPLAY = 0x008;
inline constexpr int RAW_BIT = 0x010;
} // namespace ImageFlags

class IFrameBufferCallbacks {
public:
    virtual ~IFrameBufferCallbacks() = default;
    // Has an empty body, so an implementation overrides it only when it needs the notification.
    virtual void postEffectsRecomputed() {}
};

class IFrameBuffer {
public:
    virtual ~IFrameBuffer() = default;
    /// Copy of an element's image (-1 = final image).
    virtual Bitmap getImage(int element, int flags, int reserved = 0) const = 0;
    virtual void clear(int a = 0, int b = 0, int c = 0) = 0;
    virtual void setCallbacks(SharedPtr<IFrameBufferCallbacks> callbacks) = 0;
    virtual void dumpToFile(const Io::Path& file, int reserved = 0) = 0;
    virtual Expected<FrameBufferHistory, Brivel::String> loadHistory(const Io::Path& file) = 0;
    virtual Pixel getResolution() const = 0;
    virtual void setResolution(Pixel size, Pixel regionStart, Pixel regionEnd) = 0;
    virtual int getRenderElementCount() const = 0;
    virtual const Brivel::String& getRenderElementName(int index) const = 0;
    virtual void addRenderElement(const RenderElementData& data) = 0;
};

} // namespace Brivel::Halvet
