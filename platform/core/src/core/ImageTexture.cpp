/*
 * Turns a decoded image into a chain of ever smaller levels and reads single texels from it as
 * four floats. The sample type chosen at decoding stays fixed for the whole chain, and both the
 * halving and the reading switch on it to pick the matching template. A failed read still produces
 * an object, one that has a status and an error but no levels.
 */
#include "core/ImageTexture.h"

#include <cstring>

namespace Brivel::Halvet {

namespace {

template <class T> void halveLevel(const ImageTexture::Level& src, ImageTexture::Level& dst, int channels) {
    // Halves round down but never reach 0, so a 5 x 1 level is followed by a 2 x 1 one.
    dst.width = std::max(1, src.width / 2);
    dst.height = std::max(1, src.height / 2);
    dst.bytes.resize(std::size_t(dst.width) * std::size_t(dst.height) * std::size_t(channels) * sizeof(T));
    const T* s = reinterpret_cast<const T*>(src.bytes.data());
    T* d = reinterpret_cast<T*>(dst.bytes.data());
    // Each target texel averages the 2 x 2 source texels it covers (1 x 2 or 2 x 1 along a side of size 1).
    const std::size_t stepX = src.width > 1 ? std::size_t(channels) : 0;
    // A zero step makes the neighbour the texel itself, so the sum always has four terms and the
    // division by 4 holds. In a one-texel-wide column with 10 above 20, the sum is 10 + 10 + 20 +
    // 20 = 60, giving 15.
    const std::size_t stepY = src.height > 1 ? std::size_t(src.width) * std::size_t(channels) : 0;
    const std::size_t n = std::size_t(channels);
    for (int y = 0; y < dst.height; ++y) {
        const T* row = s + std::size_t(y) * (src.height > 1 ? 2 : 1) * std::size_t(src.width) * n;
        T* out = d + std::size_t(y) * std::size_t(dst.width) * n;
        for (int x = 0; x < dst.width; ++x) {
            const T* p = row + std::size_t(x) * (src.width > 1 ? 2 : 1) * n;
            for (std::size_t c = 0; c < n; ++c) {
                if constexpr (std::is_floating_point_v<T>) {
                    out[c] = (p[c] + p[c + stepX] + p[c + stepY] + p[c + stepX + stepY]) * 0.25f;
                } else {
                    // Summed as unsigned because four samples overflow T; even four times 65535
                    // fits.
                    const unsigned sum = unsigned(p[c]) + p[c + stepX] + p[c + stepY] + p[c + stepX + stepY];
                    // Adding 2 before the shift rounds to nearest: a sum of 7 gives 9 >> 2 = 2,
                    // where plain truncation would give 1.
                    out[c] = T((sum + 2) >> 2);
                }
            }
            out += n;
        }
    }
}

template <class T>
void readTexel(const ImageTexture::Level& level, int channels, int x, int y, float scale, float out[4]) {
    const T* p = reinterpret_cast<const T*>(level.bytes.data()) +
                 (std::size_t(y) * std::size_t(level.width) + std::size_t(x)) * std::size_t(channels);
    switch (channels) {
    case 1:
        out[0] = out[1] = out[2] = float(p[0]) * scale;
        out[3] = 1;
        break;
    case 2:
        out[0] = out[1] = out[2] = float(p[0]) * scale;
        out[3] = float(p[1]) * scale;
        break;
    case 3:
        out[0] = float(p[0]) * scale;
        out[1] = float(p[1]) * scale;
        out[2] = float(p[2]) * scale;
        out[3] = 1;
        break;
    default:
        out[0] = float(p[0]) * scale;
        out[1] = float(p[1]) * scale;
        out[2] = float(p[2]) * scale;
        out[3] = float(p[3]) * scale;
        break;
    }
}

} // namespace

ImageTexture::ImageTexture(Io::DecodedImage image) : mChannels(image.channels), mType(image.type) {
    Level base;
    base.width = image.width;
    base.height = image.height;
    base.bytes = std::move(image.bytes);
    mLevels.push_back(std::move(base));
    // Needs the base level in place, since each level is computed from the one before it.
    buildLevels();
}

ImageTexture::ImageTexture(Io::ImageReadStatus status, String error) : mStatus(status), mError(std::move(error)) {}

void ImageTexture::buildLevels() {
    while (mLevels.back().width > 1 || mLevels.back().height > 1) {
        Level next;
        // This reference is used only before the push_back below, which may move the levels; the
        // new level is therefore built in a local.
        const Level& last = mLevels.back();
        switch (mType) {
        case Io::SampleType::U8: halveLevel<std::uint8_t>(last, next, mChannels); break;
        case Io::SampleType::U16: halveLevel<std::uint16_t>(last, next, mChannels); break;
        case Io::SampleType::F32: halveLevel<float>(last, next, mChannels); break;
        }
        mLevels.push_back(std::move(next));
    }
}

// The scale maps the largest integer sample to 1. Float samples pass unscaled and may lie outside
// [0, 1].
void ImageTexture::texel(int level, int x, int y, float out[4]) const {
    const Level& l = mLevels[std::size_t(level)];
    switch (mType) {
    case Io::SampleType::U8: readTexel<std::uint8_t>(l, mChannels, x, y, 1.f / 255.f, out); break;
    case Io::SampleType::U16: readTexel<std::uint16_t>(l, mChannels, x, y, 1.f / 65535.f, out); break;
    case Io::SampleType::F32: readTexel<float>(l, mChannels, x, y, 1.f, out); break;
    }
}

SharedPtr<ImageTexture> ImageTexture::load(const Io::Path& path, const Io::VirtualFileSystem* vfs) {
    Io::ImageReadResult r;
    if (vfs) {
        r = Io::readImage(*vfs, path);
    } else {
        const Io::DirectoryVfs local(Io::workingDirectory());
        r = Io::readImage(local, path);
    }
    // A failure is reported through the returned object, so callers test isLoaded() and not the
    // pointer.
    if (r.status != Io::ImageReadStatus::Ok) return makeSharedPtr<ImageTexture>(r.status, r.error);
    return makeSharedPtr<ImageTexture>(std::move(r.image));
}

} // namespace Brivel::Halvet
