// HGeo files: any bytes either load or fail with one of the reader's messages; what loads has every
// index in range and equally long time samples.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Brivel/Exception.h"
#include "HalvetCore/CoreScene.h"
#include "parsers/HgeoParser.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {
class Bytes final : public Io::InputStream {
    std::string mData;
    std::size_t mPos = 0;

public:
    explicit Bytes(std::string d) : mData(std::move(d)) {}
    std::size_t read(void* dst, std::size_t size) override {
        const std::size_t n = mPos >= mData.size() ? 0 : std::min(size, mData.size() - mPos);
        std::copy_n(mData.data() + mPos, n, static_cast<char*>(dst));
        mPos += n;
        return n;
    }
    std::uint64_t size() const override { return mData.size(); }
    std::uint64_t position() const override { return mPos; }
    void seek(std::uint64_t pos) override { mPos = std::size_t(pos); }
};

class OneFile final : public Io::VirtualFileSystem {
public:
    std::string data;
    SharedPtr<Io::InputStream> open(const Io::Path&) const override { return makeSharedPtr<Bytes>(data); }
    bool exists(const Io::Path&) const override { return true; }
    Io::Path root() const override { return Io::Path("fuzz:"); }
};

class Quiet final : public ILogger {
public:
    void logMsg(const LogMsg&) override {}
    void logErrorMsg(const ErrorMsg&) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto vfs = makeSharedPtr<OneFile>();
    vfs->data.assign(reinterpret_cast<const char*>(data), size);
    GeometryGroup group(0);
    try {
        HgeoParser(Io::Path("fuzz.hgeo"), makeSharedPtr<Quiet>(), vfs).parse({}, group);
    } catch (const Exception& e) {
        const std::string m = e.what();
        const std::string prefix = "Fatal error in HGeo file: 'fuzz.hgeo': ";
        if (m != prefix + "Invalid format" && m != prefix + "Could not load geometry file") std::abort();
        return 0;
    }
    for (int s = 0; s < group.timeSampleCount(); ++s)
        if (group.positions(s).size() != group.positions(0).size() || group.normals(s).size() != group.normals(0).size()) std::abort();
    for (const TriangleRecord& t : group.triangles())
        for (int k = 0; k < 3; ++k)
            if (std::size_t(t.vertices[k]) >= group.positions(0).size() || std::size_t(t.normals[k]) >= group.normals(0).size() ||
                std::size_t(t.mapCoords[k]) >= group.mapCoordIndices().size())
                std::abort();
    return 0;
}
