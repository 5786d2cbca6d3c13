/*
 * Opening a path looks it up in a map from name to content and hands back a stream over its own
 * copy, so nothing is read from disk. Each stream starts at position 0, and later edits to the map
 * do not reach streams already open. The logger is independent of the files and appends message
 * texts under a mutex, so several threads may log at once.
 */
#pragma once
// A file system over in-memory files and a logger that keeps what it is given, for reader tests.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Brivel/Exception.h"
#include "Brivel/Vfs.h"
#include "HalvetCore/Logger.h"

namespace halvet_test {

class MemoryStream final : public Brivel::Io::InputStream {
    std::string mData;
    std::size_t mPos = 0;

public:
    explicit MemoryStream(std::string data) : mData(std::move(data)) {}
    std::size_t read(void* dst, std::size_t size) override {
        // Clamping the position first keeps the unsigned subtraction from wrapping after a seek
        // past the end. With 10 bytes, position 8 and a request for 4, this gives min(4, 10 - 8) =
        // 2.
        const std::size_t n = std::min(size, mData.size() - std::min(mPos, mData.size()));
        std::copy_n(mData.data() + mPos, n, static_cast<char*>(dst));
        mPos += n;
        return n;
    }
    std::uint64_t size() const override { return mData.size(); }
    std::uint64_t position() const override { return mPos; }
    void seek(std::uint64_t pos) override { mPos = std::size_t(pos); }
};

class MemoryVfs final : public Brivel::Io::VirtualFileSystem {
public:
    std::map<std::string, std::string> files;
    /// Files that exist but cannot be opened.
    std::map<std::string, bool> locked;

    Brivel::SharedPtr<Brivel::Io::InputStream> open(const Brivel::Io::Path& path) const override {
        const std::string key = path.genericStr().toUtf8();
        auto it = files.find(key);
        // The key's presence in locked decides, not the bool stored with it; exists() does not
        // look at locked and still answers true.
        if (it == files.end() || locked.count(key)) throw Brivel::Exception("Cannot open '" + key + "'");
        return Brivel::makeSharedPtr<MemoryStream>(it->second);
    }
    bool exists(const Brivel::Io::Path& path) const override { return files.count(path.genericStr().toUtf8()) > 0; }
    Brivel::Io::Path root() const override { return Brivel::Io::Path("mem:"); }
};

class MemoryLogger final : public Brivel::Halvet::ILogger {
public:
    void logMsg(const Brivel::Halvet::LogMsg& msg) override {
        std::lock_guard<std::mutex> g(lock);
        messages.push_back(msg.text.toUtf8());
    }
    void logErrorMsg(const Brivel::Halvet::ErrorMsg& msg) override {
        std::lock_guard<std::mutex> g(lock);
        errors.push_back(msg.text.toUtf8());
    }
    std::mutex lock;
    std::vector<std::string> messages;
    std::vector<std::string> errors;
};

} // namespace halvet_test
