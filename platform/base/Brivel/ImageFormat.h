#pragma once
#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"

namespace Brivel {

/// The image file formats the writer supports.
enum class ImageFormat : int { Exr = 0, Png, Jpeg, Tiff, Hdr, Tga, Bmp };

/// Writer options of one save; a field that a format does not use is ignored.
struct ImageSaveSettings {
    /// JPEG quality 1..100; 0 = the writer's default.
    int quality = 0;
    /// EXR: an ExrCompression; TIFF: a TiffCompression.
    int compression = 1;

    bool operator==(const ImageSaveSettings&) const = default;
};

enum ExrCompression : int { EXR_NONE = 0, EXR_ZIP = 1, EXR_PIZ = 2, EXR_DWAA = 3 };
enum TiffCompression : int { TIFF_NONE = 0, TIFF_ZIP = 1, TIFF_LZW = 2 };

struct ImageFormatInfo {
    ImageFormat format;
    const char* name;              // "OpenEXR"
    Stack<const char*> extensions; // lower case, without the dot; the first is the usual one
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
