/*
 * Decodes an image from a stream and rearranges its pixels into four-lane cells, stored column by
 * column from the bottom row up. The result is built in a local image and moved into the target at
 * the end, so a reported failure leaves the target as it was.
 */
#include "parsers/CameraImage.h"

#include <cstring>
#include <new>

#include "Brivel/ImageReader.h"

namespace Brivel::Halvet {

namespace {
/// Sample i of a decoded image as a number in [0, 1] (integer samples) or as stored (float samples).
float sampleAt(const Io::DecodedImage& image, std::size_t i) {
    switch (image.type) {
    case Io::SampleType::U8: return float(image.bytes[i]) / 255.f;
    case Io::SampleType::U16: {
        std::uint16_t v;
        // Copied bytewise because the byte buffer need not be aligned for wider types. The index i
        // counts samples, hence the factor 2.
        std::memcpy(&v, &image.bytes[i * 2], 2);
        return float(v) / 65535.f;
    }
    case Io::SampleType::F32: {
        float v;
        std::memcpy(&v, &image.bytes[i * 4], 4);
        return v;
    }
    }
    return 0.f;
}
} // namespace

bool loadCameraImage(Io::InputStream& stream, const Io::Path& name, CameraImage& target, String& error) {
    const std::string bytes = stream.readAllBytes();
    const Io::ImageReadResult decoded = Io::decodeImage(bytes, name.genericStr());
    if (decoded.status != Io::ImageReadStatus::Ok) {
        error = decoded.error;
        return false;
    }
    const Io::DecodedImage& d = decoded.image;
    const int w = d.width, h = d.height, channels = d.channels;
    if (w <= 0 || h <= 0 || channels <= 0) {
        error = "the image has no pixels";
        return false;
    }
    try {
        CameraImage image;
        image.width = w;
        image.height = h;
        // Widened before multiplying: 50000 by 50000 pixels would overflow a 32-bit int.
        image.cells.resize(std::size_t(w) * std::size_t(h));
        for (int x = 0; x < w; ++x)
            for (int j = 0; j < h; ++j) {
                // Source rows run from the top, cells from the bottom. In a 3 by 2 RGB image, x =
                // 1 and j = 0 read from sample (1 * 3 + 1) * 3 = 12 and fill cell 1 * 2 + 0 = 2.
                const std::size_t p =
                    (std::size_t(h - 1 - j) * std::size_t(w) + std::size_t(x)) * std::size_t(channels);
                const float first = sampleAt(d, p);
                Vec4& cell = image.cells[std::size_t(x) * std::size_t(h) + std::size_t(j)];
                // One or two channels are grey, repeated in three lanes; a second channel is
                // alpha. Without an alpha channel the cell gets 1.
                if (channels < 3)
                    cell = Vec4(first, first, first, channels == 2 ? sampleAt(d, p + 1) : 1.f);
                else
                    cell =
                        Vec4(first, sampleAt(d, p + 1), sampleAt(d, p + 2), channels >= 4 ? sampleAt(d, p + 3) : 1.f);
            }
        target = std::move(image);
    } catch (const std::bad_alloc&) {
        error = "the image is too large";
        return false;
    }
    return true;
}

} // namespace Brivel::Halvet
