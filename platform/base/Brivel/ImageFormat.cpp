/*
 * Keeps one table of formats that the lookup by enum value, the lookup by file extension and the
 * dialog filter all scan in order, so a new row reaches each of them. The frame buffer dump filter
 * is fixed text and does not use the table.
 */
#include "Brivel/ImageFormat.h"

#include "Brivel/Exception.h"

namespace Brivel {

const Stack<ImageFormatInfo>& imageFormats() {
    // Built on the first call and kept until exit, so references to its rows stay valid for
    // callers.
    static const Stack<ImageFormatInfo> FORMATS = {
        {ImageFormat::Exr, "OpenEXR", {"exr"}},       {ImageFormat::Png, "PNG", {"png"}},
        {ImageFormat::Jpeg, "JPEG", {"jpg", "jpeg"}}, {ImageFormat::Tiff, "TIFF", {"tif", "tiff"}},
        {ImageFormat::Hdr, "Radiance HDR", {"hdr"}},  {ImageFormat::Tga, "Targa", {"tga"}},
        {ImageFormat::Bmp, "BMP", {"bmp"}},
    };
    return FORMATS;
}

const ImageFormatInfo& imageFormatInfo(ImageFormat format) {
    for (const auto& info : imageFormats())
        if (info.format == format) return info;
    // Reached only by a value that has no row in the table.
    throw Exception("Unknown image format " + String::number((long long)format));
}

Optional<ImageFormat> getImageFormatFromFileName(const Io::Path& file) {
    const String ext = file.extension();
    if (ext.empty()) return std::nullopt;
    for (const auto& info : imageFormats())
        for (const char* e : info.extensions)
            if (ext.equalsCi(e)) return info.format;
    return std::nullopt;
}

namespace {
// "*.png;*.PNG" for every extension of the format.
String patterns(const ImageFormatInfo& info) {
    String out;
    for (const char* e : info.extensions) {
        // The separator precedes all but the first extension: JPEG gives
        // "*.jpg;*.JPG;*.jpeg;*.JPEG".
        if (!out.empty()) out += U';';
        out += "*." + String(e) + ";*." + String(e).toUpper();
    }
    return out;
}
} // namespace

String getImageFormatsFileDialogFilter(int features, int moreFeatures) {
    // Passing 2 and 8 gives 10, which selects both kinds of entry; with neither bit set the filter
    // stays empty.
    const int f = features | moreFeatures;
    String filter;
    auto add = [&](const String& label, const String& pattern) {
        if (!filter.empty()) filter += U'|';
        filter += label + " (" + pattern + ")|" + pattern;
    };
    if (f & ImageFilterFeatures::ALL_IMAGES_ENTRY) {
        String all;
        for (const auto& info : imageFormats()) {
            if (!all.empty()) all += U';';
            all += patterns(info);
        }
        add("All supported images", all);
    }
    if (f & ImageFilterFeatures::PER_FORMAT)
        for (const auto& info : imageFormats()) add(info.name, patterns(info));
    return filter;
}

String getHalvetExrFileDialogFilter() { return "Halvet frame buffer dump (*.exr;*.EXR)|*.exr;*.EXR"; }

} // namespace Brivel
