/*
 * Saves and loads images through OpenImageIO, with float samples in between. Saving gathers the
 * pixels into one interleaved buffer, encodes them, and hands the result to writeReplacing, which
 * fills a temporary file beside the target and renames it over the target only on success. A
 * failed save therefore leaves an existing target as it was. Loading expands any channel layout to
 * four floats per pixel. Failures surface as exceptions, with the image's name added by the save
 * and load functions.
 */
#include "Brivel/Image.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Brivel/Exception.h"

namespace Brivel {

namespace {

struct Writer {
    ImageFormat format;
    const char* oiioName;
    // The sample type stored in the file; the library converts from the float buffer when it
    // writes.
    OIIO::TypeDesc::BASETYPE sampleType;
    bool alpha;    // the format can store alpha
    bool inMemory; // the writer encodes into memory correctly (16-bit TIFF does not)
};

const Writer& writerOf(ImageFormat format) {
    using OIIO::TypeDesc;
    static const Writer WRITERS[] = {
        {ImageFormat::Exr, "openexr", TypeDesc::FLOAT, true, true},
        {ImageFormat::Png, "png", TypeDesc::UINT8, true, true},
        {ImageFormat::Jpeg, "jpeg", TypeDesc::UINT8, false, true},
        {ImageFormat::Tiff, "tiff", TypeDesc::UINT16, true, false},
        {ImageFormat::Hdr, "hdr", TypeDesc::FLOAT, false, true},
        {ImageFormat::Tga, "targa", TypeDesc::UINT8, true, true},
        {ImageFormat::Bmp, "bmp", TypeDesc::UINT8, true, true},
    };
    for (const auto& w : WRITERS)
        if (w.format == format) return w;
    // Reached for a value outside the table, such as a number cast to ImageFormat.
    throw Exception("Unknown image format " + String::number((long long)format));
}

void applySettings(OIIO::ImageSpec& spec, ImageFormat format, const ImageSaveSettings& settings) {
    if (format == ImageFormat::Jpeg && settings.quality > 0)
        spec.attribute("CompressionQuality", std::min(settings.quality, 100));
    if (format == ImageFormat::Exr) {
        static const char* const NAMES[] = {"none", "zip", "piz", "dwaa"};
        // The setting is used as an index into NAMES, so values outside the range are skipped and
        // the library's default stays. The order of NAMES must follow the constants.
        if (settings.compression >= EXR_NONE && settings.compression <= EXR_DWAA)
            spec.attribute("compression", NAMES[settings.compression]);
    }
    if (format == ImageFormat::Tiff) {
        static const char* const NAMES[] = {"none", "zip", "lzw"};
        if (settings.compression >= TIFF_NONE && settings.compression <= TIFF_LZW)
            spec.attribute("compression", NAMES[settings.compression]);
    }
}

String failure(const Io::Path& file, const std::string& why) {
    return "Cannot save image '" + file.genericStr() + "': " + String(why);
}

/// Writes the bytes to a new file and makes sure they reached it; raises with the system's reason.
void writeWholeFile(const std::string& path, const unsigned char* bytes, std::size_t size) {
    // O_EXCL makes the call fail if the name already exists, so another file is never overwritten
    // through it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw Exception(String(std::strerror(errno)));
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, bytes + written, size - written);
        // A signal arrived before anything was written; the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno and would loop forever, so it is reported as a
            // full disk.
            const int why = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw Exception(String(std::strerror(why)));
        }
        written += std::size_t(n);
    }
    // A full disk may show only when the data is flushed or the file closed.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        // Saved first, because close() may change errno. EINVAL and EROFS are let through above:
        // they mean the file cannot be synced, not that data was lost.
        const int why = errno;
        ::close(fd);
        throw Exception(String(std::strerror(why)));
    }
    if (::close(fd) != 0) throw Exception(String(std::strerror(errno)));
}

/// Makes sure a written file's data reached the disk; raises with the system's reason.
void syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Exception(String(std::strerror(errno)));
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    // Taken before close() can overwrite it; it matters only when the sync failed.
    const int why = errno;
    ::close(fd);
    if (!synced) throw Exception(String(std::strerror(why)));
}

/// Temporary files of `target` left by runs that ended without removing them (a killed process): named
/// `<target>.tmp<pid>_<n>` with a pid that no longer runs. Those of live runs are kept.
void removeStaleTemporaries(const std::filesystem::path& target) {
    // Errors end the scan quietly: cleaning up must not stop a save that could succeed.
    std::error_code ec;
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string prefix = target.filename().string() + ".tmp";
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t underscore = rest.find('_');
        // For a target a.png, the name a.png.tmp123_4 leaves "123_4" here. Names such as "_4",
        // "123_" or "12_3_4" do not fit the pattern and are kept, as they may belong to someone
        // else.
        if (underscore == 0 || underscore == std::string::npos || underscore + 1 == rest.size()) continue;
        if (rest.find_first_not_of("0123456789_") != std::string::npos ||
            rest.find('_', underscore + 1) != std::string::npos)
            continue;
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        // Files with this process's own pid may be in use by another thread that is saving now.
        if (pid <= 0 || pid == long(::getpid())) continue;
        // Signal 0 sends nothing and only tests whether the process exists. ESRCH alone proves it
        // is gone; EPERM, for instance, means it runs under another user.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        std::filesystem::remove(it->path(), ignored);
    }
}

/// A unique name in the target's directory.
std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
    // The pid separates processes and the counter separates saves within one, including those on
    // parallel threads.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = target;
    // Appends to the file name without a separator, so the file stays in the target's directory
    // and the rename does not cross file systems.
    tmp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    return tmp;
}

} // namespace

void saveImage(const Io::Path& file, const IImageIterator& image, bool raw, Optional<ImageFormat> format,
               ImageSaveSettings settings) {
    if (!format) format = getImageFormatFromFileName(file);
    if (!format)
        throw Exception(failure(file, "unknown image format (use the extension exr, png, jpg, tif, hdr, tga or bmp)"));
    const Writer& r = writerOf(*format);
    const Pixel size = image.getSize();
    if (size.x <= 0 || size.y <= 0) throw Exception(failure(file, "the image is empty"));

    // Alpha is kept only when both the image and the format have it; otherwise it is dropped and
    // three channels are written.
    const bool alpha = image.hasAlpha() && r.alpha;
    const int channels = alpha ? 4 : 3;
    const std::size_t w = std::size_t(size.x), h = std::size_t(size.y);
    Stack<float> data(w * h * std::size_t(channels));
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            float a = 1.f;
            const Vec4 c = image.get(Pixel{int(x), int(y)}, a);
            // Rows follow each other without padding: at width 100 with 4 channels, pixel (3, 2)
            // starts at (2 * 100 + 3) * 4 = 812.
            float* d = &data[(y * w + x) * std::size_t(channels)];
            d[0] = c.x;
            d[1] = c.y;
            d[2] = c.z;
            if (alpha) d[3] = a;
        }

    OIIO::ImageSpec spec(size.x, size.y, channels, r.sampleType);
    if (alpha) spec.alpha_channel = 3;
    // The raw flag changes only the colour space labels; the samples were copied above without
    // conversion.
    spec.attribute("oiio:ColorSpace", raw ? "Linear" : "sRGB");
    // EXR files keep no colour space of their own, and readers take one that names none as linear: the
    // header says which values it holds.
    if (*format == ImageFormat::Exr) spec.attribute("colorInteropID", raw ? "lin_rec709_scene" : "srgb_rec709_display");
    applySettings(spec, *format, settings);

    // Encoded in memory and written here: every write and close error is seen, and no codec can end the
    // process on a failing file. One thread: a thread that cannot start must not stall the save.
    auto encode = [&](const std::string& name, OIIO::Filesystem::IOProxy* memory) {
        auto out = OIIO::ImageOutput::create(r.oiioName);
        if (!out) throw Exception(OIIO::geterror());
        out->threads(1);
        if (memory && !out->set_ioproxy(memory)) throw Exception(out->geterror());
        if (!out->open(name, spec)) throw Exception(out->geterror());
        if (!out->write_image(OIIO::TypeDesc::FLOAT, data.data())) throw Exception(out->geterror());
        if (!out->close()) throw Exception(out->geterror());
    };
    try {
        std::vector<unsigned char> encoded;
        // Encoding comes before any file is created, so an encoding error leaves nothing to remove
        // on disk.
        if (r.inMemory) {
            OIIO::Filesystem::IOVecOutput memory(encoded);
            encode(file.fileName().toUtf8(), &memory);
        }
        writeReplacing(file, [&](const std::string& path) {
            if (r.inMemory) {
                writeWholeFile(path, encoded.data(), encoded.size());
            } else {
                // This writer needs a real file, so it encodes straight to the temporary path, and
                // the data is synced before the rename.
                encode(path, nullptr);
                syncFile(path);
            }
        });
    } catch (const std::exception& e) {
        throw Exception(failure(file, e.what()));
    }
}

void writeReplacing(const Io::Path& file, const Function<void(const std::string& temporaryPath)>& write) {
    const std::filesystem::path target = file.fsPath();
    const std::filesystem::path tmp = temporaryBeside(target);
    removeStaleTemporaries(target);
    try {
        write(tmp.string());
        // The rename replaces the target in one step, so a reader sees either the old file or the
        // complete new one.
        std::filesystem::rename(tmp, target);
    } catch (const std::exception& e) {
        // A separate error code, so a failed removal does not hide the error that is being
        // reported.
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        // The message names the file that was asked for, not the temporary one.
        std::string message = e.what();
        // The target's path is the temporary one without its suffix, so each replacement shortens
        // the message and the loop ends.
        for (std::size_t at; (at = message.find(tmp.string())) != std::string::npos;)
            message.replace(at, tmp.string().size(), target.string());
        throw Exception(String(message));
    } catch (...) {
        // Exceptions not derived from std::exception get the same cleanup and pass on unchanged.
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        throw;
    }
}

Bitmap loadImage(const Io::Path& file) {
    auto in = OIIO::ImageInput::open(file.fsPath().string());
    if (!in) throw Exception("Cannot read image '" + file.genericStr() + "': " + String(OIIO::geterror()));
    const OIIO::ImageSpec& spec = in->spec();
    const int channels = spec.nchannels;
    if (spec.width <= 0 || spec.height <= 0 || channels <= 0)
        throw Exception("Cannot read image '" + file.genericStr() + "': the image is empty");
    // Widened before multiplying, as the product of the three ints could overflow int.
    Stack<float> data(std::size_t(spec.width) * std::size_t(spec.height) * std::size_t(channels));
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, data.data()))
        throw Exception("Cannot read image '" + file.genericStr() + "': " + String(in->geterror()));
    Bitmap b(spec.width, spec.height);
    // Without a marked alpha channel, the last one is taken for 2 channels or for 4 and more; 1 or
    // 3 channels count as opaque.
    const int alphaChannel =
        spec.alpha_channel >= 0 ? spec.alpha_channel : (channels == 2 || channels >= 4 ? channels - 1 : -1);
    for (std::size_t i = 0, n = std::size_t(spec.width) * std::size_t(spec.height); i < n; ++i) {
        const float* s = &data[i * std::size_t(channels)];
        float* d = &b.pixels[i * 4];
        // One or two channels mean grey, so the first is repeated: (0.5, 0.2) becomes (0.5, 0.5,
        // 0.5, 0.2).
        const bool grey = channels < 3;
        d[0] = s[0];
        d[1] = grey ? s[0] : s[1];
        d[2] = grey ? s[0] : s[2];
        d[3] = alphaChannel >= 0 ? s[alphaChannel] : 1.f;
    }
    return b;
}

} // namespace Brivel
