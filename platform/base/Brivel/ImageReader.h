#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"
#include "Brivel/Vfs.h"

namespace Brivel::Io {

/// How the samples of a decoded image are stored.
enum class SampleType { U8, U16, F32 };

/// A decoded image: rows top to bottom, channels interleaved.
/// The channels are grey (1), grey and alpha (2), rgb (3) or rgba (4); alpha is never premultiplied.
struct DecodedImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    SampleType type = SampleType::U8;
    /// True for integer samples, which hold display-encoded values; float samples are linear.
    bool encoded() const { return type != SampleType::F32; }
    bool hasAlpha() const { return channels == 2 || channels == 4; }
    Stack<unsigned char> bytes;

    std::size_t sampleSize() const { return type == SampleType::U8 ? 1 : type == SampleType::U16 ? 2 : 4; }
};

enum class ImageReadStatus {
    Ok,
    /// The file cannot be opened, or no decoder reads it.
    Unreadable,
    /// The header claims a size the memory cannot hold.
    TooLarge,
};

struct ImageReadResult {
    ImageReadStatus status = ImageReadStatus::Unreadable;
    /// Why the image was not read (empty when it was).
    String error;
    DecodedImage image;
};

/// Memory for decoding images: no one image may take more than perImage bytes, and the images decoded at
/// once (on parallel loads) share budget bytes; a decode waits until its bytes fit.
struct ImageMemoryLimits {
    std::uint64_t perImage = 0;
    std::uint64_t budget = 0;
};
/// The defaults: 2 GiB per image but at most a quarter of the physical memory, and half of it shared.
ImageMemoryLimits defaultImageMemoryLimits();
ImageMemoryLimits imageMemoryLimits();
void setImageMemoryLimits(const ImageMemoryLimits& limits);

/// Decodes an image held in memory; the name's extension picks the decoder first, then the content decides.
/// An image whose decoded samples would take more than maxBytes (0: the per-image limit) is refused.
ImageReadResult decodeImage(std::string_view bytes, const String& name, std::uint64_t maxBytes = 0);

/// What the header of one part of an OpenEXR file claims.
struct ExrPartSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int channels = 0;
    /// Of the samples and the decoder's tables per scan line; the most a 64-bit count holds.
    std::uint64_t bytes = 0;
};

/// The parts' sizes of bytes that begin as an OpenEXR file (none for every other file), or nothing when
/// a header's attributes claim more bytes than the file holds. Read before the decoder sees the bytes,
/// since it allocates what a header claims as it opens the file.
std::optional<Stack<ExrPartSize>> exrHeaders(std::string_view bytes);

/// Reads and decodes an image through a file system (a directory or a pack file).
ImageReadResult readImage(const VirtualFileSystem& vfs, const Path& path);

} // namespace Brivel::Io
