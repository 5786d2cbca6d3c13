#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Brivel/Common.h"
#include "Brivel/Path.h"

namespace Brivel::Io {

/// A readable, seekable byte stream.
class InputStream {
public:
    virtual ~InputStream() = default;
    /// Reads up to size bytes; returns the count read (0 at the end).
    virtual std::size_t read(void* dst, std::size_t size) = 0;
    virtual std::uint64_t size() const = 0;
    virtual std::uint64_t position() const = 0;
    virtual void seek(std::uint64_t pos) = 0;
    /// Every remaining byte.
    std::string readAllBytes();
    /// The bytes from the position to the end without a copy, when the stream holds them (a local file is
    /// mapped, a pack entry is in memory); none otherwise. Valid while the stream lives; the position stays.
    virtual std::optional<std::string_view> view() { return std::nullopt; }
    /// Tells a stream that part of its view is not needed for now: a mapped file lets the pages go (they
    /// are read from the file again when touched). The bytes stay valid; streams that hold them keep them.
    virtual void releaseView(std::string_view part) { (void)part; }
};
using SeekableBinaryInputStream = InputStream;

/// A file system files are opened through: a directory or a pack file.
class VirtualFileSystem {
public:
    virtual ~VirtualFileSystem() = default;
    /// Opens a file; raises Exception when it cannot be opened.
    virtual SharedPtr<InputStream> open(const Path& path) const = 0;
    virtual bool exists(const Path& path) const = 0;
    /// The root that relative paths resolve against (for messages).
    virtual Path root() const = 0;
};

/// Files under a directory; relative paths resolve against it, absolute ones are opened as they are.
class DirectoryVfs final : public VirtualFileSystem {
    Path mRoot;

public:
    explicit DirectoryVfs(Path root) : mRoot(std::move(root)) {}
    SharedPtr<InputStream> open(const Path& path) const override;
    bool exists(const Path& path) const override;
    Path root() const override { return mRoot; }
    Path resolve(const Path& path) const;
};

/// The entries of a pack file (a ZIP archive), found by their relative path.
class PackFileVfs final : public VirtualFileSystem {
    struct Archive;
    Path mFile;
    SharedPtr<Archive> mArchive;
    std::uint64_t mEntryLimit;

public:
    /// Largest inflated entry read by default.
    static constexpr std::uint64_t DEFAULT_ENTRY_LIMIT = std::uint64_t(2) << 30;

    /// Opens the archive; raises Exception when it is not a readable pack file. An entry that inflates to
    /// more than entryLimit bytes is refused when it is opened.
    explicit PackFileVfs(Path packFile, std::uint64_t entryLimit = DEFAULT_ENTRY_LIMIT);
    ~PackFileVfs() override;
    SharedPtr<InputStream> open(const Path& path) const override;
    bool exists(const Path& path) const override;
    Path root() const override { return mFile; }

    /// True when the file is a regular file that starts with the pack-file signature (checked without
    /// blocking: a FIFO is none).
    static bool isPackFile(const Path& file);
};

/// Reads a local file whole; raises Exception when it cannot.
std::string readFileBytes(const Path& path);

} // namespace Brivel::Io
