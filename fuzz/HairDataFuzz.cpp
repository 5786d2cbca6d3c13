// Hair data files: any bytes as the data file of either strand map load or fail with "Invalid file format";
// a loaded map evaluates for strands -1, 0 and its line count.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Brivel/Exception.h"
#include "maps/HairStrandMaps.h"
#include "support/MemoryFiles.h"
#include "support/SettableShadeContext.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

// Serves the input bytes from memory as strands.csv, builds each of the two strand maps from that
// file in turn, and evaluates whichever loads at strand ids on and just beyond the ends of its
// data.
void evaluate(const IMap& map, std::int64_t count) {
    SettableShadeContext ctx;
    ctx.mapCoords.push_back(Pos(0, 0, 0.5f));
    // With 5 values the indices run from 0 to 4, so -1 and 5 lie just outside on either side.
    for (const std::int64_t id : {std::int64_t(-1), std::int64_t(0), count}) {
        ctx.primitiveIds[0] = id;
        float alpha = 0;
        map.evalColor(ctx, nullptr, alpha);
        map.evalMono(ctx, nullptr, alpha);
        map.evalBump(ctx, nullptr);
        // Since alpha starts at 0 for each id, this passes only if an evaluation has set it to 1.
        if (alpha != 1.f) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    halvet_test::MemoryVfs vfs;
    vfs.files["strands.csv"].assign(reinterpret_cast<const char*>(data), size);
    const XmlValidator validator("XML mtl lib", Io::Path("fuzz.xml"));
    const XmlReaderNode grey(String("<map><strands><dataFile>strands.csv</dataFile></strands></map>"));
    // Tips and roots name the same file, so the one count taken from the roots below serves for
    // both.
    const XmlReaderNode colour(String(
        "<map><tips><dataFile>strands.csv</dataFile></tips><roots><dataFile>strands.csv</dataFile></roots></map>"));
    try {
        const HairFurStrandMap map(validator, *grey.getFirstChild(), vfs);
        evaluate(map, std::int64_t(map.strands().values.size()));
    } catch (const Exception& e) {
        if (std::string(e.what()) != "Invalid file format") std::abort();
    }
    // A try of its own, so that bytes the first map refuses still reach the second.
    try {
        const HairFurStrandColorMap map(validator, *colour.getFirstChild(), vfs);
        evaluate(map, std::int64_t(map.roots().values.size()));
    } catch (const Exception& e) {
        if (std::string(e.what()) != "Invalid file format") std::abort();
    }
    return 0;
}
