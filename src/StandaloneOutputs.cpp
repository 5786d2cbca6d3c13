#include "StandaloneOutputs.h"

#include <filesystem>
#include <map>

#include <unistd.h>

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

namespace {

String quoted(const String& s) { return "'" + s + "'"; }

/// "the final image of -o 'out.png'" or "the render element 'Depth' of -o 'out.png'".
String describe(const OutputImage& out, const IFrameBuffer& frameBuffer) {
    const String of = " of " + out.option + " " + quoted(out.written);
    return out.element < 0 ? "the final image" + of
                           : "the render element " + quoted(frameBuffer.getRenderElementName(out.element)) + of;
}

/// The render element as the scene gave it: "'Depth' (class ZDepth)".
String describeElement(int element, const IFrameBuffer& frameBuffer, const Stack<RenderElementNote>& notes) {
    const String name = quoted(frameBuffer.getRenderElementName(element));
    return std::size_t(element) < notes.size() ? name + " (class " + notes[std::size_t(element)].className + ")" : name;
}

String clash(const OutputImage& first, const OutputImage& second, const IFrameBuffer& frameBuffer,
             const Stack<RenderElementNote>& notes) {
    const String file = quoted(second.file.genericStr());
    if (first.option == second.option && first.written == second.written && first.element >= 0 && second.element >= 0) {
        const String a = frameBuffer.getRenderElementName(first.element),
                     b = frameBuffer.getRenderElementName(second.element);
        const String how =
            a == b ? "share the instance name " + quoted(a) : "have instance names that give the same file name";
        return "Two outputs would write the same file " + file + ": the render elements " +
               describeElement(first.element, frameBuffer, notes) + " and " +
               describeElement(second.element, frameBuffer, notes) + " " + how +
               "; give each render element its own instanceName";
    }
    if (first.element == second.element)
        return "Two outputs would write the same file " + file + ": the options " + first.option + " " +
               quoted(first.written) + " and " + second.option + " " + quoted(second.written) +
               " name the same file; give them different file names";
    return "Two outputs would write the same file " + file + ": " + describe(first, frameBuffer) + " and " +
           describe(second, frameBuffer) +
           "; give the options file names that differ from each other's render element files";
}

/// Raises when the folder of an output does not exist or cannot be written, before anything renders.
void checkFolder(const Io::Path& dir, const String& option, const String& written) {
    const std::filesystem::path folder = dir.empty() ? std::filesystem::path(".") : dir.fsPath();
    std::error_code ec;
    const String why = !std::filesystem::is_directory(folder, ec)   ? String("does not exist")
                       : ::access(folder.c_str(), W_OK | X_OK) != 0 ? String("cannot be written")
                                                                    : String();
    if (!why.empty())
        throw Exception("Cannot save the output " + quoted(written) + " of " + option + ": its folder " +
                        quoted(dir.empty() ? String(".") : dir.genericStr()) + " " + why);
}

} // namespace

Stack<OutputImage> planOutputs(const Stack<String>& args, const IFrameBuffer& frameBuffer,
                               const Stack<RenderElementNote>& notes) {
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
        checkFolder(dir, args[i], args[i + 1]);
        const String name = target.fileName();
        const String base = name.substr(0, name.size() - ext.size() - 1);

        for (int j = -1; j < frameBuffer.getRenderElementCount(); ++j) {
            const String suffix = j < 0 ? String() : escapeElementName(frameBuffer.getRenderElementName(j));
            const Io::Path leaf(base + suffix + "." + ext);
            OutputImage out{dir.empty() ? leaf : dir / leaf, j, flags, alpha, raw, args[i], args[i + 1]};
            const std::filesystem::path key = std::filesystem::absolute(out.file.fsPath()).lexically_normal();
            const auto [it, inserted] = taken.emplace(key, outputs.size());
            if (!inserted) throw Exception(clash(outputs[it->second], out, frameBuffer, notes));
            outputs.push_back(std::move(out));
        }
    }
    return outputs;
}

void saveOutputs(const Stack<OutputImage>& outputs, const IFrameBuffer& frameBuffer) {
    for (const OutputImage& out : outputs) {
        const Bitmap image = frameBuffer.getImage(out.element, out.flags, 0);
        try {
            if (out.alpha)
                saveImage(out.file, RgbaImageIterator<false>(image), out.raw, std::nullopt, ImageSaveSettings{0, 1});
            else
                saveImage(out.file, RgbImageIterator<false>(image), out.raw, std::nullopt, ImageSaveSettings{0, 1});
        } catch (const std::exception& e) {
            throw Exception("Cannot save the output " + quoted(out.written) + " of " + out.option + ": " +
                            String(e.what()));
        }
    }
}

} // namespace Brivel::Halvet
