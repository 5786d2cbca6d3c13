/*
 * Opens files from a directory or a ZIP archive and returns each as a byte stream with its own
 * position. Local files pass through openRegular and become a FileStream, which reads through
 * stdio and can also map the file for view(). Pack entries are inflated whole into a MemoryStream,
 * so they no longer depend on the archive once opened. PackFileVfs indexes the entry names once in
 * its constructor, and open looks names up there before it takes the archive's lock for libzip.
 */
#include "Brivel/Vfs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>

#include "Brivel/Exception.h"

namespace Brivel::Io {

std::string InputStream::readAllBytes() {
    std::string out;
    const std::uint64_t total = size();
    const std::uint64_t pos = position();
    // The size is only a hint for the reservation; the loop runs until read returns 0. The test
    // keeps the subtraction from wrapping when the position is past the end.
    if (total > pos) out.reserve(std::size_t(total - pos));
    char buf[65536];
    while (true) {
        const std::size_t n = read(buf, sizeof(buf));
        if (n == 0) break;
        out.append(buf, n);
    }
    return out;
}

namespace {

// Owns the FILE and, once view() has been called with success, a mapping of the whole file. mSize
// is fixed at opening and is also the length of the mapping, so it must not change while mMapped
// is set. Views point into the mapping and end with the stream.
class FileStream final : public InputStream {
    std::FILE* mFile;
    std::uint64_t mSize;
    std::uint64_t mPos = 0;
    char* mMapped = nullptr;

public:
    FileStream(std::FILE* f, std::uint64_t size) : mFile(f), mSize(size) {}
    ~FileStream() override {
        if (mMapped) munmap(mMapped, std::size_t(mSize));
        std::fclose(mFile);
    }
    std::optional<std::string_view> view() override {
        // mmap refuses a length of zero, so an empty file is answered before any mapping.
        if (mSize == 0) return std::string_view();
        if (!mMapped) {
            // A file whose size changed since it was opened is read instead: a mapping past its end would fault.
            struct stat st {};
            if (fstat(fileno(mFile), &st) != 0 || std::uint64_t(st.st_size) != mSize) return std::nullopt;
            // Populated at once: the pages come from the page cache, none is cleared or copied.
            void* p = mmap(nullptr, std::size_t(mSize), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(mFile), 0);
            if (p == MAP_FAILED) return std::nullopt;
            mMapped = static_cast<char*>(p);
        }
        // seek accepts positions past the end; clamping gives an empty view there instead of a
        // wrapped length.
        const std::uint64_t from = std::min(mPos, mSize);
        return std::string_view(mMapped + from, std::size_t(mSize - from));
    }
    void releaseView(std::string_view part) override {
        if (!mMapped || part.data() < mMapped || part.data() + part.size() > mMapped + mSize) return;
        // The whole pages inside the part: those at its ends may hold bytes of its neighbours.
        const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        // The start is rounded up and the end down. With 4096-byte pages, a part from offset 5000
        // to 13000 releases only 8192 to 12288; a part that covers no whole page releases nothing.
        const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(part.data()) + page - 1) & ~(page - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(part.data()) + part.size()) & ~(page - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    }
    std::size_t read(void* dst, std::size_t size) override {
        const std::size_t n = std::fread(dst, 1, size, mFile);
        mPos += n;
        return n;
    }
    std::uint64_t size() const override { return mSize; }
    std::uint64_t position() const override { return mPos; }
    void seek(std::uint64_t pos) override {
        if (std::fseek(mFile, long(pos), SEEK_SET) != 0) throw Exception("Cannot seek in file");
        // Set only after fseek has succeeded, so a throw leaves the recorded position as it was.
        mPos = pos;
    }
};

class MemoryStream final : public InputStream {
    std::string mData;
    std::size_t mPos = 0;

public:
    explicit MemoryStream(std::string data) : mData(std::move(data)) {}
    std::size_t read(void* dst, std::size_t size) override {
        // Cannot wrap, because seek clamps mPos to the size of the data; view relies on the same
        // rule.
        const std::size_t n = std::min(size, mData.size() - mPos);
        std::memcpy(dst, mData.data() + mPos, n);
        mPos += n;
        return n;
    }
    std::uint64_t size() const override { return mData.size(); }
    std::uint64_t position() const override { return mPos; }
    void seek(std::uint64_t pos) override { mPos = std::size_t(std::min<std::uint64_t>(pos, mData.size())); }
    std::optional<std::string_view> view() override { return std::string_view(mData).substr(mPos); }
};

/// Opens a regular file for reading without blocking on anything else (a FIFO, a device), which is
/// refused. Returns the descriptor, or -1 with the reason.
int openRegular(const Path& p, std::uint64_t* size, std::string* reason) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before its type can
    // be checked.
    const int fd = ::open(p.genericStr().toUtf8().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (reason) *reason = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    // The check uses the descriptor, not the path, so it describes the very file that will be read
    // even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (reason) *reason = S_ISDIR(st.st_mode) ? "it is a directory" : "not a regular file";
        ::close(fd);
        return -1;
    }
    // Non-blocking mode was needed only for the opening; later reads use the normal mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (size) *size = std::uint64_t(st.st_size);
    return fd;
}

SharedPtr<InputStream> openLocal(const Path& p) {
    std::uint64_t size = 0;
    std::string reason;
    const int fd = openRegular(p, &size, &reason);
    if (fd < 0) throw Exception("Cannot open file '" + p.genericStr() + "': " + String(reason));
    std::FILE* f = fdopen(fd, "rb");
    // On success the FILE owns the descriptor and fclose closes it. On failure it still belongs to
    // this function and has to be closed here.
    if (!f) {
        ::close(fd);
        throw Exception("Cannot open file '" + p.genericStr() + "'");
    }
    return makeSharedPtr<FileStream>(f, size);
}

} // namespace

std::string readFileBytes(const Path& path) { return openLocal(path)->readAllBytes(); }

Path DirectoryVfs::resolve(const Path& path) const { return path.isAbsolute() ? path : mRoot / path; }

SharedPtr<InputStream> DirectoryVfs::open(const Path& path) const { return openLocal(resolve(path)); }

bool DirectoryVfs::exists(const Path& path) const {
    const Path p = resolve(path);
    // A directory counts as absent, in line with open, which refuses it.
    return fileExists(p) && !isDirectory(p);
}

// State behind a pack file. The index is filled in the constructor and only read afterwards, so
// lookups need no lock; the lock covers the libzip calls made by open.
struct PackFileVfs::Archive {
    zip_t* zip = nullptr;
    std::mutex lock; // libzip archives are not safe for concurrent use
    std::map<std::string, zip_uint64_t> index;
    ~Archive() {
        // Closes the archive without writing anything. zip is null when zip_open failed and the
        // constructor threw.
        if (zip) zip_discard(zip);
    }
};

namespace {
// Gives stored names and requested paths the same key: "./a/b" and "/a/b" both become "a/b". Both
// sides must go through here or lookups miss.
std::string normalizeEntry(const Path& p) {
    std::string s = p.genericStr().toUtf8();
    while (s.rfind("./", 0) == 0) s.erase(0, 2);
    while (!s.empty() && s.front() == '/') s.erase(0, 1);
    return s;
}
} // namespace

PackFileVfs::PackFileVfs(Path packFile, std::uint64_t entryLimit)
    : mFile(std::move(packFile)), mArchive(makeSharedPtr<Archive>()), mEntryLimit(entryLimit) {
    int err = 0;
    mArchive->zip = zip_open(mFile.genericStr().toUtf8().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!mArchive->zip) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        // The message is copied into a string because zip_error_fini may free the text it points
        // to.
        const std::string reason = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw Exception("Cannot open pack file '" + mFile.genericStr() + "': " + String(reason));
    }
    const zip_int64_t n = zip_get_num_entries(mArchive->zip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(mArchive->zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        // emplace keeps the first entry when two names give the same key; later ones cannot be
        // reached.
        if (name) mArchive->index.emplace(normalizeEntry(Path(String(name))), zip_uint64_t(i));
    }
}

PackFileVfs::~PackFileVfs() = default;

bool PackFileVfs::exists(const Path& path) const { return mArchive->index.count(normalizeEntry(path)) != 0; }

SharedPtr<InputStream> PackFileVfs::open(const Path& path) const {
    // An absolute path means a local file, not an entry. This must be tested before
    // normalizeEntry, which strips the leading slash.
    if (path.isAbsolute()) return openLocal(path);
    const std::string key = normalizeEntry(path);
    auto it = mArchive->index.find(key);
    if (it == mArchive->index.end())
        throw Exception("Entry '" + path.genericStr() + "' not found in pack file '" + mFile.genericStr() + "'");
    // Held until the return, as the open entry uses the shared archive. The returned stream has
    // its own bytes, so reading it needs no lock.
    std::lock_guard<std::mutex> guard(mArchive->lock);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(mArchive->zip, it->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw Exception("Cannot read entry '" + path.genericStr() + "' of pack file '" + mFile.genericStr() + "'");
    const String entry = "entry '" + path.genericStr() + "' of pack file '" + mFile.genericStr() + "'";
    // Tested on the claimed size before anything is inflated. The loop below never asks for more
    // than that size, so the limit also holds for the bytes produced.
    if (st.size > mEntryLimit)
        throw Exception("Cannot read " + entry + ": it inflates to " + String::number((long long)st.size) +
                        " bytes, more than the limit of " + String::number((long long)mEntryLimit));
    zip_file_t* zf = zip_fopen_index(mArchive->zip, it->second, 0);
    if (!zf) throw Exception("Cannot read " + entry);
    // The claimed size is only believed as far as the stored bytes can inflate (deflate's largest ratio
    // is about 1032:1); the rest grows as the bytes arrive.
    std::string data;
    // For 1000 stored bytes this is 1000 * 1032 + 65536 = 1097536, so an entry claiming 1 GiB
    // reserves only about 1.1 MB in advance.
    const std::uint64_t plausible = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size * 1032 + 65536 : 65536;
    try {
        data.reserve(std::size_t(std::min<std::uint64_t>(st.size, plausible)));
        char buffer[65536];
        while (data.size() < st.size) {
            const zip_int64_t got =
                zip_fread(zf, buffer, std::size_t(std::min<std::uint64_t>(sizeof(buffer), st.size - data.size())));
            // Zero is an early end and a negative count an error; both leave data short, which the
            // size comparison after the loop reports.
            if (got <= 0) break;
            data.append(buffer, std::size_t(got));
        }
    } catch (const std::bad_alloc&) {
        // The entry handle has no owner that would close it, so this path must do so before
        // throwing.
        zip_fclose(zf);
        throw Exception("Cannot read " + entry + ": not enough memory");
    }
    zip_fclose(zf);
    if (data.size() != st.size) throw Exception("Cannot read " + entry);
    return makeSharedPtr<MemoryStream>(std::move(data));
}

bool PackFileVfs::isPackFile(const Path& file) {
    const int fd = openRegular(file, nullptr, nullptr);
    if (fd < 0) return false;
    unsigned char sig[4] = {};
    std::size_t n = 0;
    while (n < 4) {
        // One read may return fewer bytes than asked, hence the loop. A file shorter than four
        // bytes leaves n below 4 and is no pack file.
        const ssize_t got = ::read(fd, sig + n, 4 - n);
        if (got <= 0) break;
        n += std::size_t(got);
    }
    ::close(fd);
    // Local file header, or the end record of an empty archive.
    return n == 4 && sig[0] == 'P' && sig[1] == 'K' && ((sig[2] == 3 && sig[3] == 4) || (sig[2] == 5 && sig[3] == 6));
}

} // namespace Brivel::Io
