#pragma once
// Images in memory, the iterators the image writer reads, and image files (OpenImageIO).
#include <cstdint>
#include <string>

#include "Brivel/Common.h"
#include "Brivel/ImageFormat.h"
#include "Brivel/Math.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"

namespace Brivel {

/// RGBA float image: 4 floats per pixel, rows of `width` pixels from the top, row-major.
struct Bitmap {
    int width = 0;
    int height = 0;
    Stack<float> pixels; // width * height * 4

    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h) * 4, 0.f) {}
    float* at(int x, int y) { return &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]; }
    const float* at(int x, int y) const { return &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]; }
};

/// One float per pixel, same layout as Bitmap.
struct MonoBitmap {
    int width = 0;
    int height = 0;
    Stack<float> values; // width * height
};

/// What the image writer reads: a size and one pixel at a time.
class IImageIterator {
public:
    IImageIterator() = default;
    IImageIterator(const IImageIterator&) = delete;
    IImageIterator& operator=(const IImageIterator&) = delete;
    virtual ~IImageIterator() = default;
    virtual Pixel getSize() const = 0;
    /// The colour of pixel p (x from the left, y from the top); sets alpha.
    virtual Vec4 get(Pixel p, float& alpha) const = 0;
    virtual bool hasAlpha() const = 0;
};

/// Reads an RGBA bitmap in place; alpha is the pixel's fourth float. With FlipY the bitmap's rows run
/// from the bottom.
template <bool FlipY = false> class RgbaImageIterator final : public IImageIterator {
    const Bitmap* mImage;

public:
    explicit RgbaImageIterator(const Bitmap& image) : mImage(&image) {}
    Pixel getSize() const override { return {mImage->width, mImage->height}; }
    Vec4 get(Pixel p, float& alpha) const override {
        const float* v = mImage->at(p.x, FlipY ? mImage->height - 1 - p.y : p.y);
        alpha = v[3];
        return {v[0], v[1], v[2], v[3]};
    }
    bool hasAlpha() const override { return true; }
};

/// Reads the colour of an RGBA bitmap in place, with alpha from an optional mono bitmap of the same size
/// (1.0 without one).
template <bool FlipY = false> class RgbImageIterator final : public IImageIterator {
    const Bitmap* mImage;
    const MonoBitmap* mAlpha;

public:
    explicit RgbImageIterator(const Bitmap& image, const MonoBitmap* alpha = nullptr) : mImage(&image), mAlpha(alpha) {}
    Pixel getSize() const override { return {mImage->width, mImage->height}; }
    Vec4 get(Pixel p, float& alpha) const override {
        const int y = FlipY ? mImage->height - 1 - p.y : p.y;
        const float* v = mImage->at(p.x, y);
        alpha = mAlpha ? mAlpha->values[std::size_t(y) * std::size_t(mImage->width) + std::size_t(p.x)] : 1.f;
        return {v[0], v[1], v[2], v[3]};
    }
    bool hasAlpha() const override { return mAlpha != nullptr; }
};

/// Writes the image to a file. The format is `format`, else the file's extension. Samples are converted
/// to the format's sample type only (8 bits; 16 for TIFF; float for EXR and HDR; integer types clamp to
/// [0, 1]); no colour transform is applied. `raw`
/// says the values are linear (else display-encoded sRGB), which is recorded in the file's colour-space
/// metadata. Alpha is written when the iterator has it and the format can store it; colour is taken as
/// premultiplied by alpha, as rendered, and formats that store straight alpha get it divided out. The file is written
/// beside the target under a temporary name and renamed into place, so a failure leaves no partial file
/// and keeps an existing one. Raises Exception naming the file on failure.
void saveImage(const Io::Path& file, const IImageIterator& image, bool raw, Optional<ImageFormat> format,
               ImageSaveSettings settings);

/// Runs `write` on a temporary path beside `file`, then renames that file to `file`. When `write` or the
/// rename raises, the temporary file is removed, an existing `file` stays as it was, and the error is
/// raised again unchanged.
void writeReplacing(const Io::Path& file, const Function<void(const std::string& temporaryPath)>& write);

/// Reads an image file into an RGBA float bitmap (grey is spread to RGB, a missing alpha is 1).
/// Raises Exception naming the file on failure.
Bitmap loadImage(const Io::Path& file);

} // namespace Brivel
