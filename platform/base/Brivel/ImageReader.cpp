#include "Brivel/ImageReader.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "Brivel/Exception.h"

namespace Brivel::Io {

namespace {

using OIIO::ImageInput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

ImageSpec readConfig() {
    ImageSpec config;
    // Keep colour and alpha apart as the file stores them; premultiplied files are divided afterwards.
    config.attribute("oiio:UnassociatedAlpha", 1);
    return config;
}

struct OpenedImage {
    std::unique_ptr<ImageInput> input;
    // Keeps the bytes' reader alive as long as the input reads from it.
    std::unique_ptr<OIIO::Filesystem::IOMemReader> memory;
    std::filesystem::path tempFile;
    ImageSpec spec;

    OpenedImage() = default;
    OpenedImage(OpenedImage&&) = default;
    OpenedImage& operator=(OpenedImage&&) = default;
    ~OpenedImage() {
        if (input) input->close();
        input.reset();
        if (!tempFile.empty()) {
            std::error_code ec;
            std::filesystem::remove(tempFile, ec);
        }
    }
    explicit operator bool() const { return bool(input); }
};

/// Opens the bytes with one decoder, reading from memory; empty when the decoder cannot.
OpenedImage openInMemory(std::string_view bytes, const std::string& decoderName, const std::string& fileName) {
    OpenedImage out;
    const ImageSpec config = readConfig();
    auto input = ImageInput::create(decoderName, false, &config);
    if (!input || !input->supports("ioproxy")) {
        OIIO::geterror();
        return out;
    }
    out.memory = std::make_unique<OIIO::Filesystem::IOMemReader>(bytes.data(), bytes.size());
    if (!input->set_ioproxy(out.memory.get()) || !input->open(fileName, out.spec, config)) {
        input->geterror();
        out.memory.reset();
        return out;
    }
    out.input = std::move(input);
    return out;
}

/// Decoders that cannot read from memory get the bytes in a temporary file, which they try in turn.
OpenedImage openThroughTempFile(std::string_view bytes, const std::string& extension,
                                const Stack<std::string>& decoderNames) {
    OpenedImage out;
    if (decoderNames.empty()) return out;
    std::string pattern = (std::filesystem::temp_directory_path() / "halvet-image-XXXXXX").string();
    const std::string suffix = extension.empty() ? std::string() : "." + extension;
    pattern += suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), int(suffix.size()));
    if (fd < 0) return out;
    out.tempFile = name.data();
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += std::size_t(n);
    }
    ::close(fd);
    if (written != bytes.size()) return out;
    const ImageSpec config = readConfig();
    for (const std::string& decoderName : decoderNames) {
        auto input = ImageInput::create(decoderName, false, &config);
        if (input && input->open(out.tempFile.string(), out.spec, config)) {
            out.input = std::move(input);
            return out;
        }
        if (input) input->geterror();
        OIIO::geterror();
    }
    return out;
}

/// One of the image library's decoders: its name, the file extensions it claims, and whether it reads
/// from memory.
struct Decoder {
    std::string name;
    Stack<std::string> extensions;
    bool readsMemory = false;
};

/// The image library's decoders, in its order.
const Stack<Decoder>& decoders() {
    static const Stack<Decoder> list = [] {
        auto split = [](const std::string& text, char separator) {
            Stack<std::string> parts;
            std::size_t start = 0;
            while (start <= text.size()) {
                const std::size_t end = std::min(text.find(separator, start), text.size());
                if (end > start) parts.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            return parts;
        };
        std::string formats, extensions;
        OIIO::getattribute("input_format_list", formats);
        // "format:ext,ext;format:ext..."
        OIIO::getattribute("extension_list", extensions);
        Stack<Decoder> out;
        const ImageSpec config = readConfig();
        for (const std::string& format : split(formats, ',')) {
            Decoder d;
            d.name = format;
            for (const std::string& entry : split(extensions, ';'))
                if (entry.size() > format.size() && entry.compare(0, format.size(), format) == 0 &&
                    entry[format.size()] == ':')
                    d.extensions = split(entry.substr(format.size() + 1), ',');
            auto input = ImageInput::create(format, false, &config);
            d.readsMemory = input && input->supports("ioproxy");
            OIIO::geterror();
            out.push_back(std::move(d));
        }
        return out;
    }();
    return list;
}

/// False when the decoder would certainly refuse the bytes. The JPEG 2000 decoder takes tens of
/// milliseconds to refuse anything, and reads only a codestream (its start-of-codestream marker first) or
/// a file that begins with its signature box.
bool mayRead(const Decoder& decoder, std::string_view bytes) {
    if (decoder.name != "jpeg2000") return true;
    static constexpr std::string_view CODESTREAM("\xff\x4f", 2), SIGNATURE("\0\0\0\x0cjP  \r\n\x87\n", 12);
    return bytes.substr(0, CODESTREAM.size()) == CODESTREAM || bytes.substr(0, SIGNATURE.size()) == SIGNATURE;
}

OpenedImage openImage(std::string_view bytes, const String& name) {
    const std::string fileName = Path(name).fileName().toUtf8();
    const std::string extension = Path(name).extension().toLower().toUtf8();
    const Stack<Decoder>& all = decoders();
    const Decoder* named = nullptr;
    for (const Decoder& d : all)
        if (!extension.empty() &&
            std::find(d.extensions.begin(), d.extensions.end(), extension) != d.extensions.end()) {
            named = &d;
            break;
        }
    if (named) {
        OpenedImage opened = named->readsMemory ? openInMemory(bytes, named->name, fileName)
                                                : openThroughTempFile(bytes, extension, {named->name});
        if (opened) return opened;
    }
    // A missing or misleading extension: the content decides, among the decoders that read memory first.
    Stack<std::string> fromFile;
    for (const Decoder& d : all) {
        if (&d == named || !mayRead(d, bytes)) continue;
        if (!d.readsMemory) {
            fromFile.push_back(d.name);
            continue;
        }
        if (auto opened = openInMemory(bytes, d.name, fileName)) return opened;
    }
    return openThroughTempFile(bytes, extension, fromFile);
}

SampleType sampleTypeOf(TypeDesc format) {
    if (format.basetype == TypeDesc::UINT8 || format.basetype == TypeDesc::INT8) return SampleType::U8;
    if (format.basetype == TypeDesc::UINT16 || format.basetype == TypeDesc::INT16) return SampleType::U16;
    return SampleType::F32;
}

TypeDesc typeDescOf(SampleType type) {
    return type == SampleType::U8 ? TypeDesc::UINT8 : type == SampleType::U16 ? TypeDesc::UINT16 : TypeDesc::FLOAT;
}

/// width * height * channels * sampleSize, or 0 when it does not fit in 64 bits.
std::uint64_t byteCount(std::uint64_t width, std::uint64_t height, std::uint64_t channels, std::uint64_t sampleSize) {
    unsigned __int128 n = (unsigned __int128)width * height;
    n *= channels * sampleSize;
    if (n > std::uint64_t(-1)) return 0;
    return std::uint64_t(n);
}

template <class T> void unpremultiply(T* samples, std::size_t pixels, int channels, float maxValue) {
    const int alpha = channels - 1;
    for (std::size_t p = 0; p < pixels; ++p) {
        T* px = samples + p * std::size_t(channels);
        const float a = float(px[alpha]) / maxValue;
        if (!(a > 0.f) || a >= 1.f) continue;
        for (int c = 0; c < alpha; ++c) {
            const float v = float(px[c]) / a;
            if constexpr (std::is_floating_point_v<T>)
                px[c] = T(v);
            else
                px[c] = T(std::min(v, maxValue) + 0.5f);
        }
    }
}

ImageReadResult failure(ImageReadStatus status, String error) {
    ImageReadResult r;
    r.status = status;
    r.error = std::move(error);
    return r;
}

} // namespace

namespace {

std::uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::uint64_t(8) << 30;
    return std::uint64_t(pages) * std::uint64_t(pageSize);
}

/// The bytes of the decodes running now, within the shared budget.
struct DecodeBudget {
    std::mutex lock;
    std::condition_variable freed;
    ImageMemoryLimits limits = defaultImageMemoryLimits();
    std::uint64_t inUse = 0;

    static DecodeBudget& instance() {
        static DecodeBudget budget;
        return budget;
    }
};

/// Holds bytes of the budget for one decode; waits until they fit.
class BudgetShare {
public:
    explicit BudgetShare(std::uint64_t bytes) : mBytes(bytes) {
        DecodeBudget& b = DecodeBudget::instance();
        std::unique_lock guard(b.lock);
        b.freed.wait(guard, [&] { return b.inUse == 0 || b.inUse + mBytes <= b.limits.budget; });
        b.inUse += mBytes;
    }
    ~BudgetShare() {
        DecodeBudget& b = DecodeBudget::instance();
        {
            std::lock_guard guard(b.lock);
            b.inUse -= mBytes;
        }
        b.freed.notify_all();
    }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

private:
    std::uint64_t mBytes;
};

} // namespace

std::optional<Stack<ExrPartSize>> exrHeaders(std::string_view bytes) {
    Stack<ExrPartSize> parts;
    if (bytes.size() < 8 || bytes.substr(0, 4) != std::string_view("\x76\x2f\x31\x01", 4)) return parts;
    const bool multipart = (std::uint8_t(bytes[5]) & 0x10) != 0;
    std::size_t at = 8;
    auto word = [&](std::string_view& out) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string_view::npos) return false;
        out = bytes.substr(at, end - at);
        at = end + 1;
        return true;
    };
    auto int32At = [](std::string_view value, std::size_t offset) {
        std::int32_t v = 0;
        std::memcpy(&v, value.data() + offset, 4);
        return v;
    };
    while (true) {
        // One header: attributes up to an empty name.
        ExrPartSize part;
        std::uint64_t sampleBytes = 0; // of one pixel, over the channels
        while (true) {
            std::string_view name, type;
            if (!word(name)) return std::nullopt;
            if (name.empty()) break;
            if (!word(type) || bytes.size() - at < 4) return std::nullopt;
            const std::int32_t size = int32At(bytes, at);
            at += 4;
            if (size < 0 || std::size_t(size) > bytes.size() - at) return std::nullopt;
            const std::string_view value = bytes.substr(at, std::size_t(size));
            at += std::size_t(size);
            if (name == "dataWindow" && type == "box2i" && value.size() == 16) {
                part.width = std::max<std::int64_t>(0, std::int64_t(int32At(value, 8)) - int32At(value, 0) + 1);
                part.height = std::max<std::int64_t>(0, std::int64_t(int32At(value, 12)) - int32At(value, 4) + 1);
            } else if (name == "channels" && type == "chlist") {
                // Each channel: its name, then the sample type, linearity and padding, and two samplings.
                part.channels = 0;
                sampleBytes = 0;
                std::size_t c = 0;
                while (c < value.size() && value[c] != '\0') {
                    const std::size_t nameEnd = value.find('\0', c);
                    if (nameEnd == std::string_view::npos || value.size() - nameEnd - 1 < 16) break;
                    sampleBytes += int32At(value, nameEnd + 1) == 1 ? 2 : 4; // half, else 32 bits
                    ++part.channels;
                    c = nameEnd + 1 + 16;
                }
            }
        }
        // The decoder keeps tables of a few words per scan line besides the samples.
        constexpr std::uint64_t LINE_TABLE_BYTES = 16;
        const unsigned __int128 claimed =
            (unsigned __int128)std::uint64_t(part.width) * std::uint64_t(part.height) * sampleBytes +
            (unsigned __int128)std::uint64_t(part.height) * LINE_TABLE_BYTES;
        part.bytes = claimed > std::uint64_t(-1) ? std::uint64_t(-1) : std::uint64_t(claimed);
        parts.push_back(part);
        // Multi-part files list their headers one after another and end the list with an empty one.
        if (!multipart || at >= bytes.size() || bytes[at] == '\0') return parts;
    }
}

namespace {

/// False when bytes that begin as a PNG file hold a chunk before the image data that claims more bytes than
/// the file has left: the decoder allocates each such chunk's claimed size before it reads it. Chunks from
/// the image data on are read piece by piece, or not before the image, and are left to the decoder.
bool pngChunksFit(std::string_view bytes) {
    static constexpr std::string_view SIGNATURE("\x89PNG\r\n\x1a\n", 8);
    if (bytes.substr(0, SIGNATURE.size()) != SIGNATURE) return true;
    std::size_t at = SIGNATURE.size();
    while (bytes.size() - at >= 8) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const std::uint64_t length =
            std::uint64_t(p[0]) << 24 | std::uint64_t(p[1]) << 16 | std::uint64_t(p[2]) << 8 | p[3];
        if (bytes.substr(at + 4, 4) == "IDAT") return true;
        at += 8;
        if (length > bytes.size() - at) return false;
        // The data, then its checksum.
        at += std::size_t(length);
        if (bytes.size() - at < 4) return true;
        at += 4;
    }
    return true;
}

} // namespace

ImageMemoryLimits defaultImageMemoryLimits() {
    const std::uint64_t memory = physicalMemory();
    return {std::min<std::uint64_t>(std::uint64_t(2) << 30, memory / 4), memory / 2};
}

ImageMemoryLimits imageMemoryLimits() {
    DecodeBudget& b = DecodeBudget::instance();
    std::lock_guard guard(b.lock);
    return b.limits;
}

void setImageMemoryLimits(const ImageMemoryLimits& limits) {
    DecodeBudget& b = DecodeBudget::instance();
    {
        std::lock_guard guard(b.lock);
        b.limits = limits;
    }
    b.freed.notify_all();
}

ImageReadResult decodeImage(std::string_view bytes, const String& name, std::uint64_t maxBytes) {
    const ImageMemoryLimits limits = imageMemoryLimits();
    const std::uint64_t limit = std::min(maxBytes ? maxBytes : limits.perImage, limits.budget);
    auto tooLarge = [&](long long width, long long height, long long channels) {
        return failure(ImageReadStatus::TooLarge,
                       "the image's size of " + String::number(width) + " x " + String::number(height) +
                           " pixels with " + String::number(channels) + " channels is too large to load (more than " +
                           String::number((long long)(limit >> 20)) + " MiB)");
    };
    // OpenEXR allocates for the size its header claims as it opens the file, PNG for each chunk's before the
    // image: those sizes are checked first.
    const std::optional<Stack<ExrPartSize>> exr = exrHeaders(bytes);
    if (!exr || !pngChunksFit(bytes))
        return failure(ImageReadStatus::Unreadable, "the image's header claims more bytes than the file holds");
    for (const ExrPartSize& part : *exr)
        if (part.bytes > limit) return tooLarge(part.width, part.height, part.channels);
    OpenedImage opened = openImage(bytes, name);
    if (!opened) return failure(ImageReadStatus::Unreadable, "no image decoder reads the file");
    const ImageSpec& spec = opened.spec;
    if (spec.deep || spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0)
        return failure(ImageReadStatus::Unreadable, "the file holds no flat image");

    // The channels kept: grey or r, g, b, then the alpha when there is one.
    Stack<int> picks;
    const int colourChannels = spec.nchannels >= 3 ? 3 : 1;
    for (int c = 0; c < colourChannels; ++c) picks.push_back(c);
    int alpha = spec.alpha_channel;
    if (alpha < colourChannels && spec.nchannels == colourChannels + 1) alpha = colourChannels;
    if (alpha >= colourChannels && alpha < spec.nchannels) picks.push_back(alpha);

    DecodedImage image;
    image.width = spec.width;
    image.height = spec.height;
    image.channels = int(picks.size());
    image.type = sampleTypeOf(spec.format);
    const std::size_t sampleSize = image.sampleSize();

    bool direct = image.channels == spec.nchannels;
    for (int c = 0; direct && c < image.channels; ++c) direct = picks[std::size_t(c)] == c;
    const std::uint64_t outBytes =
        byteCount(std::uint64_t(spec.width), std::uint64_t(spec.height), std::uint64_t(image.channels), sampleSize);
    const std::uint64_t readBytes = direct ? 0
                                           : byteCount(std::uint64_t(spec.width), std::uint64_t(spec.height),
                                                       std::uint64_t(spec.nchannels), sampleSize);
    if (outBytes == 0 || (!direct && readBytes == 0) || outBytes > limit || readBytes > limit - outBytes)
        return tooLarge(spec.width, spec.height, spec.nchannels);

    const TypeDesc type = typeDescOf(image.type);
    // Images are decoded in parallel one per task; the decoder's own threads would only compete with them.
    opened.input->threads(1);
    const BudgetShare share(outBytes + readBytes);
    try {
        Stack<unsigned char> read;
        image.bytes.resize(std::size_t(outBytes));
        unsigned char* target = image.bytes.data();
        if (!direct) {
            read.resize(std::size_t(readBytes));
            target = read.data();
        }
        if (!opened.input->read_image(0, 0, 0, spec.nchannels, type, target)) {
            opened.input->geterror();
            return failure(ImageReadStatus::Unreadable, "the image data cannot be decoded");
        }
        if (!direct) {
            const std::size_t pixels = std::size_t(spec.width) * std::size_t(spec.height);
            for (std::size_t p = 0; p < pixels; ++p)
                for (std::size_t c = 0; c < picks.size(); ++c)
                    std::memcpy(&image.bytes[(p * picks.size() + c) * sampleSize],
                                &read[(p * std::size_t(spec.nchannels) + std::size_t(picks[c])) * sampleSize],
                                sampleSize);
        }
    } catch (const std::bad_alloc&) {
        return failure(ImageReadStatus::TooLarge, "not enough memory to load the image");
    }

    if (image.hasAlpha() && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0) {
        const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
        switch (image.type) {
        case SampleType::U8: unpremultiply(image.bytes.data(), pixels, image.channels, 255.f); break;
        case SampleType::U16:
            unpremultiply(reinterpret_cast<std::uint16_t*>(image.bytes.data()), pixels, image.channels, 65535.f);
            break;
        case SampleType::F32:
            unpremultiply(reinterpret_cast<float*>(image.bytes.data()), pixels, image.channels, 1.f);
            break;
        }
    }
    ImageReadResult result;
    result.status = ImageReadStatus::Ok;
    result.image = std::move(image);
    return result;
}

ImageReadResult readImage(const VirtualFileSystem& vfs, const Path& path) {
    std::string bytes;
    try {
        bytes = vfs.open(path)->readAllBytes();
    } catch (const Exception& e) {
        return failure(ImageReadStatus::Unreadable, e.message());
    }
    return decodeImage(bytes, path.genericStr());
}

} // namespace Brivel::Io
