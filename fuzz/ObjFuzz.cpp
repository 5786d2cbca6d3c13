// OBJ text: the chunked parallel read gives exactly what the one-thread read gives, and every index of
// the result is in range. A few threads are enough to interleave the chunks: waking every core's
// worker for inputs of a few hundred bytes would cost more than the reads.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <tbb/global_control.h>

#include "Brivel/Exception.h"
#include "core/GeometryGroup.h"
#include "parsers/ObjParser.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {
class Sink final : public ILogger {
public:
    std::string text;
    void logMsg(const LogMsg& m) override { text += m.text.toUtf8() + "\n"; }
    void logErrorMsg(const ErrorMsg&) override {}
};

struct Outcome {
    std::string error, out, warnings;
    GeometryGroup group{0};
};

void read(const std::string& bytes, bool parallel, std::size_t chunk, Outcome& o) {
    auto sink = makeSharedPtr<Sink>();
    std::ostringstream out;
    ObjParser::Options options;
    options.parallel = parallel;
    options.chunkBytes = chunk;
    options.progress = &out;
    options.marks = &out;
    try {
        ObjParser(Io::Path("fuzz.obj"), sink, nullptr).parseBytes(bytes, o.group, options);
    } catch (const Exception& e) {
        o.error = e.what();
    }
    o.out = out.str();
    o.warnings = sink->text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 4);
    if (size == 0) return 0;
    // Chunks of 1 to 64 bytes, and at most about 256 of them in a long input.
    const std::size_t chunk = std::max<std::size_t>(1 + data[0] % 64, size / 256);
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    Outcome one, many;
    read(bytes, false, bytes.size() + 1, one);
    read(bytes, true, chunk, many);
    const GeometryGroup &a = one.group, &b = many.group;
    if (one.error != many.error || one.out != many.out || one.warnings != many.warnings) std::abort();
    if (a.triangles() != b.triangles() || a.normals(0) != b.normals(0) || a.mapCoords() != b.mapCoords() ||
        a.mapCoordIndices() != b.mapCoordIndices() || a.positions(0).size() != b.positions(0).size())
        std::abort();
    for (const TriangleRecord& t : a.triangles())
        for (int k = 0; k < 3; ++k)
            if (std::size_t(t.vertices[k]) >= a.positions(0).size() ||
                std::size_t(t.normals[k]) >= a.normals(0).size() ||
                (one.error.empty() && std::size_t(t.mapCoords[k]) >= a.mapCoordIndices().size()))
                std::abort();
    return 0;
}
