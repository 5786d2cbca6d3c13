#pragma once
// Small image files for tests, written with OpenImageIO.
#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvet_test {

/// Writes samples (rows from the top, channels interleaved) in the file's format. T is the sample type held in
/// the file: std::uint8_t, std::uint16_t or float.
template <class T> void writeTestImage(const std::filesystem::path& file, int width, int height, int channels,
                                       const std::vector<T>& samples) {
    const OIIO::TypeDesc type = std::is_same_v<T, float>           ? OIIO::TypeDesc::FLOAT
                                : std::is_same_v<T, std::uint16_t> ? OIIO::TypeDesc::UINT16
                                                                   : OIIO::TypeDesc::UINT8;
    std::filesystem::create_directories(file.parent_path());
    auto out = OIIO::ImageOutput::create(file.string());
    if (!out) throw std::runtime_error("no writer for " + file.string());
    OIIO::ImageSpec spec(width, height, channels, type);
    if (channels == 4 || channels == 2) spec.alpha_channel = channels - 1;
    spec.attribute("oiio:UnassociatedAlpha", 1);
    if (!out->open(file.string(), spec) || !out->write_image(type, samples.data()) || !out->close())
        throw std::runtime_error("cannot write " + file.string() + ": " + out->geterror());
}

/// A width x height checker of 8-bit grey cells of one texel: 255 where x + y is even, 0 elsewhere.
inline std::vector<std::uint8_t> checkerSamples(int width, int height) {
    std::vector<std::uint8_t> s(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s[std::size_t(y * width + x)] = (x + y) % 2 == 0 ? 255 : 0;
    return s;
}

/// The bytes of an OpenEXR file with the first header's data window ending at (xMax, yMax): the header
/// then claims an image of another size than the file holds.
inline std::string withExrDataWindow(std::string bytes, std::int32_t xMax, std::int32_t yMax) {
    const std::string attribute("dataWindow\0box2i\0", 17);
    const std::size_t at = bytes.find(attribute);
    if (at == std::string::npos) throw std::runtime_error("no data window in the OpenEXR header");
    const std::size_t window = at + attribute.size() + 4; // after the attribute's size
    bytes.replace(window + 8, 4, std::string(reinterpret_cast<const char*>(&xMax), 4));
    bytes.replace(window + 12, 4, std::string(reinterpret_cast<const char*>(&yMax), 4));
    return bytes;
}

} // namespace halvet_test
