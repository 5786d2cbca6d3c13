#include "StandaloneOutputs.h"

#include <filesystem>
#include <map>

#include "Brivel/Exception.h"
#include "Brivel/Image.h"

namespace Brivel::Halvet {

namespace {
constexpr int FLAGS_TONE_MAPPED = 0x137;
constexpr int FLAGS_RAW = 0x131;
constexpr int FLAG_ALPHA = 0x8;

bool isSeparatorOrControl(char32_t c) { return c == U'/' || c == U'\\' || c < 0x20 || c == 0x7f; }
} // namespace

String escapeElementName(const String& name) {
    std::u32string r = name.u32();
    for (auto& c : r)
        if (isSeparatorOrControl(c)) c = U'_';
    if (!r.empty() && r.find_first_not_of(U'.') == std::u32string::npos) r.assign(r.size(), U'_');
    return String(std::move(r));
}

Stack<OutputImage> planOutputs(const Stack<String>& args, const IFrameBuffer& frameBuffer) {
    Stack<OutputImage> outputs;
    std::map<std::filesystem::path, std::size_t> taken; // normalised file -> index in outputs
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        const String option = args[i].toLower();
        if (!option.startsWith("-o")) continue;
        const bool alpha = option.find(U'a') != String::npos;
        const bool raw = option.find(U'r') != String::npos;
        const int flags = (raw ? FLAGS_RAW : FLAGS_TONE_MAPPED) | (alpha ? FLAG_ALPHA : 0);

        const Io::Path target(args[i + 1]);
        const String ext = target.extension();
        if (!getImageFormatFromFileName(target))
            throw Exception("Cannot save the output '" + args[i + 1] + "' of " + args[i] +
                            ": its extension names no image format (use exr, png, jpg, tif, hdr, tga or bmp)");
        const Io::Path dir = target.parentDirectory();
        const String name = target.fileName();
        const String base = name.substr(0, name.size() - ext.size() - 1);

        for (int j = -1; j < frameBuffer.getRenderElementCount(); ++j) {
            const String suffix = j < 0 ? String() : escapeElementName(frameBuffer.getRenderElementName(j));
            const Io::Path leaf(base + suffix + "." + ext);
            OutputImage out{dir.empty() ? leaf : dir / leaf, j, flags, alpha, raw};
            const std::filesystem::path key = std::filesystem::absolute(out.file.fsPath()).lexically_normal();
            const auto [it, inserted] = taken.emplace(key, outputs.size());
            if (!inserted)
                throw Exception("Two outputs would write the same file '" + out.file.genericStr() +
                                "': give the \"-o\" options different file names");
            outputs.push_back(std::move(out));
        }
    }
    return outputs;
}

void saveOutputs(const Stack<OutputImage>& outputs, const IFrameBuffer& frameBuffer) {
    for (const OutputImage& out : outputs) {
        const Bitmap image = frameBuffer.getImage(out.element, out.flags, 0);
        if (out.alpha) saveImage(out.file, RgbaImageIterator<false>(image), out.raw, std::nullopt, ImageSaveSettings{0, 1});
        else saveImage(out.file, RgbImageIterator<false>(image), out.raw, std::nullopt, ImageSaveSettings{0, 1});
    }
}

} // namespace Brivel::Halvet
