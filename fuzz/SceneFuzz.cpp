// Scene texts into a fresh core instance: anything may fail with Brivel::Exception, nothing may crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Brivel/Exception.h"
#include "Context.h"
#include "StandaloneSettings.h"
#include "parsers/ScnParserXml.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

struct QuietLogger : ILogger {
    void logMsg(const LogMsg&) override {}
    void logErrorMsg(const ErrorMsg&) override {}
};

class MemoryInput final : public Io::InputStream {
    std::string mBytes;
    std::size_t mPos = 0;

public:
    explicit MemoryInput(std::string bytes) : mBytes(std::move(bytes)) {}
    std::size_t read(void* dst, std::size_t size) override {
        const std::size_t n = std::min(size, mBytes.size() - mPos);
        mBytes.copy(static_cast<char*>(dst), n, mPos);
        mPos += n;
        return n;
    }
    std::uint64_t size() const override { return mBytes.size(); }
    std::uint64_t position() const override { return mPos; }
    void seek(std::uint64_t pos) override { mPos = std::size_t(std::min<std::uint64_t>(pos, mBytes.size())); }
};

/// One file, the scene; every other name is missing.
class OneFileVfs final : public Io::VirtualFileSystem {
    std::string mScene;

public:
    explicit OneFileVfs(std::string scene) : mScene(std::move(scene)) {}
    SharedPtr<Io::InputStream> open(const Io::Path& path) const override {
        if (path.genericStr() != String("fuzz.scn")) throw Exception("missing file");
        return makeSharedPtr<MemoryInput>(mScene);
    }
    bool exists(const Io::Path& path) const override { return path.genericStr() == String("fuzz.scn"); }
    Io::Path root() const override { return Io::Path(String("")); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto logger = makeSharedPtr<QuietLogger>();
    Context ctx;
    ctx.core = Core::createInstance(makeSharedPtr<StandaloneSettings>(), logger, "Fuzz");
    auto vfs = makeSharedPtr<OneFileVfs>(std::string(reinterpret_cast<const char*>(data), size));
    try {
        ScnParserXml reader(Io::Path(String("fuzz.scn")), logger, vfs);
        reader.parse(&ctx);
    } catch (const Exception&) {
    }
    return 0;
}
