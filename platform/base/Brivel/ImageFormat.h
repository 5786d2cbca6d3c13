#pragma once
#include <cstdint>

#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"

namespace Brivel {

/// File formats the writer knows.
enum class ImageFormat : std::int32_t { Exr, Png, Jpeg, Tiff, Hdr, Tga, Bmp };

struct ImageFormatInfo {
    ImageFormat format;
    const char* description;       // "OpenEXR"
    Stack<const char*> extensions; // lower case, without the dot; the first is the usual one
    bool floatSamples;             // stores floats (else integer samples)
    bool alpha;                    // can store an alpha channel
};

/// How an image is written. sampleType: 0 = the format's usual one (8 bits; 16 for TIFF; float for EXR
/// and HDR), 1 = 8 bits, 2 = 16 bits, 3 = half float, 4 = float; a type the format cannot store falls back
/// to its usual one. compression: 0 = none where the format allows it, 1 = the format's default.
struct ImageSaveSettings {
    std::int32_t sampleType = 0;
    std::int32_t compression = 1;

    bool operator==(const ImageSaveSettings&) const = default;
};

/// Every supported format, in the order the dialogs list them.
const Stack<ImageFormatInfo>& imageFormats();
const ImageFormatInfo& imageFormatInfo(ImageFormat format);

/// The format named by the file's extension (any letter case); empty when it names none.
Optional<ImageFormat> getImageFormatFromFileName(const Io::Path& file);

namespace ImageFilterFeatures {
inline constexpr int ALL_IMAGES_ENTRY = 2; // a first entry that matches every supported extension
inline constexpr int PER_FORMAT = 8;       // one entry per format
} // namespace ImageFilterFeatures

/// A file dialog filter ("Name (*.a;*.b)|*.a;*.b|...") over the supported formats; the two
/// arguments are ImageFilterFeatures bits, combined.
String getImageFormatsFileDialogFilter(int features, int moreFeatures = 0);
/// The filter of frame buffer dump files.
String getHalvetExrFileDialogFilter();

} // namespace Brivel
