#pragma once
#include <cstdint>
#include <variant>

#include "Brivel/Common.h"
#include "Brivel/Image.h"
#include "Brivel/Math.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"
#include "HalvetCore/RenderElement.h"

namespace Brivel::Halvet {

/// The RGBA float image of the base library.
using Brivel::Bitmap;

/// A value or an error text.
template <class T, class E> class Expected {
    std::variant<T, E> mData;

public:
    Expected(T value) : mData(std::move(value)) {}
    static Expected error(E e) {
        Expected r{T{}};
        r.mData = std::move(e);
        return r;
    }
    bool hasValue() const { return mData.index() == 0; }
    explicit operator bool() const { return hasValue(); }
    T& value() { return std::get<0>(mData); }
    const T& value() const { return std::get<0>(mData); }
    const E& getError() const { return std::get<1>(mData); }
};

/// What a frame buffer dump holds, for resuming: the passes it had reached.
struct FrameBufferHistory {
    int passes = 0;
    double elapsedSeconds = 0;
};

/// getImage flags. The callers pass 0x137 (tone-mapped), 0x131 (raw), 0x13f (tone-mapped with alpha),
/// 0x139 (raw with alpha) and 0x13 (tone-mapped, for the material preview).
namespace ImageFlags {
/// Exposure, contrast, saturation, the tone-mapping curve and the sRGB display transform, as the
/// settings say; without it the image is the linear average of the samples.
inline constexpr int TONE_MAPPED = 0x002;
/// Keeps the accumulated alpha; without it alpha is 1.
inline constexpr int ALPHA = 0x008;
// The remaining bits the callers set (0x001, 0x004, 0x010, 0x020, 0x100) select nothing in this core.
} // namespace ImageFlags

class IFrameBufferCallbacks {
public:
    virtual ~IFrameBufferCallbacks() = default;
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
