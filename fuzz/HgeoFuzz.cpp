// HGeo files: any bytes either load or fail with one of the reader's messages; what loads has every
// index in range (strands too) and equally long time samples.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Brivel/Exception.h"
#include "core/GeometryGroup.h"
#include "parsers/HgeoParser.h"
#include "../tests/support/MemoryFiles.h"

using namespace Brivel;
using namespace Brivel::Halvet;

// Parses the input from an in-memory file into an empty geometry group, then checks the group's
// arrays against each other. A refusal ends the run early once its message is matched in full,
// prefix and file name included; a mismatch in loaded data aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto vfs = makeSharedPtr<halvet_test::MemoryVfs>();
    vfs->files["fuzz.hgeo"].assign(reinterpret_cast<const char*>(data), size);
    GeometryGroup group(0);
    try {
        HgeoParser(Io::Path("fuzz.hgeo"), makeSharedPtr<halvet_test::MemoryLogger>(), vfs).parse({}, group);
    } catch (const Exception& e) {
        const std::string m = e.what();
        const std::string prefix = "Fatal error in HGeo file: 'fuzz.hgeo': ";
        if (m != prefix + "Invalid format" && m != prefix + "Could not load geometry file") std::abort();
        return 0;
    }
    // Equal sizes here are what let the index checks below look at sample 0 alone and still hold
    // for every time sample.
    for (int s = 0; s < group.timeSampleCount(); ++s)
        if (group.positions(s).size() != group.positions(0).size() ||
            group.normals(s).size() != group.normals(0).size() ||
            group.strandPoints(s).size() != group.strandPoints(0).size())
            std::abort();
    // The sign tests come before the casts, where a negative value would wrap to a huge one. A
    // strand with firstPoint 3 and pointCount 2 needs at least 5 points.
    for (const StrandRecord& r : group.strands())
        if (r.pointCount < 2 || r.firstPoint < 0 ||
            std::size_t(r.firstPoint) + std::size_t(r.pointCount) > group.strandPoints(0).size())
            std::abort();
    // The negated comparison also catches NaN, which a plain radius < 0 would let through.
    for (const StrandPoint& p : group.strandPoints(0))
        if (!(p.radius >= 0) || !std::isfinite(p.radius)) std::abort();
    // Map coordinates are checked against the index list, not against the coordinates it refers
    // to.
    for (const TriangleRecord& t : group.triangles())
        for (int k = 0; k < 3; ++k)
            if (std::size_t(t.vertices[k]) >= group.positions(0).size() ||
                std::size_t(t.normals[k]) >= group.normals(0).size() ||
                std::size_t(t.mapCoords[k]) >= group.mapCoordIndices().size())
                std::abort();
    return 0;
}
