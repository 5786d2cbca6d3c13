/*
 * Feeds HGeo files built in memory to HgeoParser and checks the group it fills or the message it
 * raises. Inputs come either from Io::Hgeo::write, which turns Sample objects into bytes, or from
 * a byte builder that can also produce files with broken strand data. HgeoRun puts the bytes
 * behind a memory file system, parses them into its own GeometryGroup and turns an exception into
 * a string, so an empty string means the read went through. The group lives as long as the run, so
 * reading twice through one run adds to the same group.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "core/GeometryGroup.h"
#include "HalvetCore/MeshFile.h"
#include "maps/SolidMap.h"
#include "parsers/HgeoParser.h"
#include "support/MemoryFiles.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {
// The three corners share the single normal through index 0, while each has its own map
// coordinate. Height z is the only thing that differs between two calls, so it can tell time
// samples apart.
Io::Hgeo::Sample triangle(float z) {
    Io::Hgeo::Sample s;
    s.positions = {Pos(0, 0, z), Pos(1, 0, z), Pos(0, 1, z)};
    s.normals = {Dir(0, 0, 1)};
    s.mapCoords = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.triangles = {TriangleRecord{{0, 1, 2}, {0, 0, 0}, {0, 1, 2}, 1}};
    return s;
}

struct HgeoRun {
    SharedPtr<halvet_test::MemoryVfs> vfs = makeSharedPtr<halvet_test::MemoryVfs>();
    // Shared by successive read() calls on the same run. It also keeps what was added before a
    // failed read, which the tests inspect afterwards.
    GeometryGroup group{0};
    /// The message raised, or "".
    std::string read(const std::string& name, const Stack<StandaloneDisplacementParams>& displacement = {}) {
        // The parser is built inside the try as well, so an exception from its constructor would
        // be returned the same way as one from parse.
        try {
            HgeoParser(Io::Path(String(name)), makeSharedPtr<halvet_test::MemoryLogger>(), vfs)
                .parse(displacement, group);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};
} // namespace

TEST(HgeoParser, FailureMessages) {
    const std::string good = Io::Hgeo::write({triangle(0)});
    Io::Hgeo::Sample broken = triangle(1);
    // Only positions 0 to 2 exist. The file keeps its full length and layout, so this fails when
    // the sample is loaded, not when the format is checked.
    broken.triangles[0].vertices[0] = 9;
    struct Case {
        const char* what;
        Optional<std::string> bytes; // none: no such file
        std::string message;
    };
    const Case cases[] = {
        {"missing", {}, "File does not exist/is not accessible"},
        {"not an HGeo file", std::string("v 1 2 3\n"), "Invalid format"},
        {"zero samples", Io::Hgeo::write({}), "Invalid format"},
        {"truncated", good.substr(0, good.size() - 4), "Invalid format"},
        {"bad sample", Io::Hgeo::write({triangle(0), broken}), "Could not load geometry file"},
    };
    for (const Case& c : cases) {
        HgeoRun run;
        // With no bytes the entry is never created, which is what makes the "missing" case a
        // missing file and not an empty one.
        if (c.bytes) run.vfs->files["g/m.hgeo"] = *c.bytes;
        EXPECT_EQ(run.read("g/m.hgeo"), "Fatal error in HGeo file: 'g/m.hgeo': " + c.message) << c.what;
    }
    // The samples before the failing one are in the group.
    HgeoRun run;
    // Sample 0 is valid and sample 1 is not, so the group must end up with the three positions and
    // one triangle of sample 0.
    run.vfs->files["m.hgeo"] = Io::Hgeo::write({triangle(0), broken});
    run.read("m.hgeo");
    EXPECT_EQ(run.group.positions(0).size(), 3u);
    EXPECT_EQ(run.group.triangles().size(), 1u);
}

TEST(HgeoParser, EveryTimeSampleReachesTheGroup) {
    for (int n : {1, 3}) {
        HgeoRun run;
        Stack<Io::Hgeo::Sample> samples;
        for (int i = 0; i < n; ++i) samples.push_back(triangle(float(i)));
        run.vfs->files["m"] = Io::Hgeo::write(samples);
        ASSERT_EQ(run.read("m"), "");
        ASSERT_EQ(run.group.timeSampleCount(), n);
        // Vertex 2 is (0, 1, z) with z equal to the sample number, so samples that were swapped or
        // repeated would show up here.
        for (int i = 0; i < n; ++i) EXPECT_EQ(run.group.positions(i)[2], Pos(0, 1, float(i)));
        // Triangles are stored once for the group, not once per sample: three samples still give
        // one.
        EXPECT_EQ(run.group.triangles().size(), 1u);
        EXPECT_EQ(run.group.triangles()[0].materialId, 1);
    }
}

TEST(HgeoParser, DisplacementEntries) {
    const auto map = makeSharedPtr<SolidMap>(Rgb(1, 1, 1));
    StandaloneDisplacementParams withMap;
    withMap.map = map;
    withMap.min = -1;
    withMap.max = 2;
    withMap.waterLevel = 0.5f;
    // Its entry must still appear in the list, so that positions in the displacement list match
    // positions in the settings.
    const StandaloneDisplacementParams without; // map empty, numbers ignored
    HgeoRun run;
    run.vfs->files["m"] = Io::Hgeo::write({triangle(0)});
    ASSERT_EQ(run.read("m", {withMap, without}), "");
    const auto& list = run.group.displacement();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].map, map);
    EXPECT_EQ(list[0].min, -1);
    EXPECT_EQ(list[0].max, 2);
    EXPECT_EQ(list[0].waterLevel, 0.5f);
    // With a map the entry is enabled and not constant; without one, below, it is disabled and
    // constant. Continuity is kept in both.
    EXPECT_EQ(
        (std::array<bool, 4>{list[0].enabled, list[0].keepContinuity, list[0].constant, list[0].vectorDisplacement}),
        (std::array<bool, 4>{true, true, false, false}));
    EXPECT_EQ(list[0].mode, 1);
    EXPECT_EQ(list[1].map, nullptr);
    EXPECT_EQ(list[1].min, 0);
    EXPECT_EQ(list[1].max, 0);
    // The expected water level is negative infinity; isinf alone would accept either sign.
    EXPECT_TRUE(std::isinf(list[1].waterLevel) && list[1].waterLevel < 0);
    EXPECT_EQ(
        (std::array<bool, 4>{list[1].enabled, list[1].keepContinuity, list[1].constant, list[1].vectorDisplacement}),
        (std::array<bool, 4>{false, true, true, false}));
    EXPECT_EQ(list[1].mode, -1);
    EXPECT_FALSE(list[1].limit.has_value());
    // An empty settings list gives an empty displacement list.
    HgeoRun empty;
    empty.vfs->files["m"] = Io::Hgeo::write({triangle(0)});
    ASSERT_EQ(empty.read("m"), "");
    EXPECT_TRUE(empty.group.displacement().empty());
}

TEST(HgeoParser, AGroupWithoutMapCoordinatesGetsOne) {
    // One position and nothing else: no normals, triangles or map coordinates. Such a sample is
    // still a valid file.
    Io::Hgeo::Sample bare;
    bare.positions = {Pos(0, 0, 0)};
    HgeoRun run;
    run.vfs->files["m"] = Io::Hgeo::write({bare});
    ASSERT_EQ(run.read("m"), "");
    EXPECT_EQ(run.group.mapCoords(), (Stack<Float3>{{0, 0, 0}}));
    EXPECT_EQ(run.group.mapCoordIndices(), (Stack<int>{0}));
    // A group that already had map coordinates is left as it was.
    HgeoRun had;
    // Only the coordinate is put in, without an index. If the parser added its default here, the
    // list would grow to two and the index list would no longer be empty.
    had.group.getMapCoords().push_back({0.5f, 0.5f, 0});
    had.vfs->files["m"] = Io::Hgeo::write({bare});
    ASSERT_EQ(had.read("m"), "");
    EXPECT_EQ(had.group.mapCoords(), (Stack<Float3>{{0.5f, 0.5f, 0}}));
    EXPECT_TRUE(had.group.mapCoordIndices().empty());
}

namespace {

/// An HGeo file written field by field, as docs/hgeo.md lays it out.
struct Bytes {
    std::string data;
    Bytes& u32(std::uint32_t v) {
        // Lowest byte first, whatever the byte order of the machine: 2 becomes 02 00 00 00.
        for (int i = 0; i < 4; ++i) data.push_back(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    // Copies the bit pattern, so NaN, infinity and negative values reach the file unchanged.
    Bytes& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
    Bytes& text(const char* t) {
        data += t;
        return *this;
    }
};

// The defaults describe a valid file, with counts 2 + 3 adding up to the 5 points. A test changes
// what it needs and leaves the rest alone, so one deviation causes the failure.
struct StrandFile {
    std::uint32_t version = 2;
    std::uint32_t strands = 2, points = 5;
    std::vector<std::uint32_t> counts{2, 3};
    float radius = 0.1f;             // of the first point of sample 0
    std::int32_t secondMaterial = 3; // of the second strand in sample 1
    std::vector<std::uint32_t> laterCounts{2, 3};
    bool triangle = true; // sample 0 also holds one triangle
};

/// Two samples of two strands; sample 1 lifts every point by 1 and thickens it by 0.125.
std::string strandFile(const StrandFile& f) {
    Bytes b;
    // The header takes 12 bytes: four of text, the version and the sample count. withPointCount
    // further down relies on this size and on the order of the fields below.
    b.text("HGEO").u32(f.version).u32(2);
    for (int s = 0; s < 2; ++s) {
        const bool tri = f.triangle;
        b.u32(tri ? 3 : 0).u32(tri ? 1 : 0).u32(0).u32(tri ? 1 : 0);
        if (tri) {
            // Three positions followed by one normal, 12 floats or 48 bytes. The triangle after
            // them takes ten 32-bit values, 40 bytes.
            for (float x : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f}) b.f32(x);
            for (std::uint32_t i : {0u, 1u, 2u}) b.u32(i);
            for (int i = 0; i < 6; ++i) b.u32(0);
            b.u32(0);
        }
        b.u32(f.strands).u32(f.points);
        for (std::uint32_t c : s == 0 ? f.counts : f.laterCounts) b.u32(c);
        // Point k lies at (k, 0, k / 2 + s). Point 4 is therefore (4, 0, 2) with radius 0.25 in
        // sample 0, and (4, 0, 3) with radius 0.375 in sample 1.
        for (std::uint32_t k = 0; k < f.points; ++k) {
            const float lift = float(s);
            b.f32(float(k))
                .f32(0)
                .f32(float(k) * 0.5f + lift)
                .f32((k == 0 && s == 0 ? f.radius : 0.25f) + 0.125f * lift);
        }
        b.u32(7).f32(0.1f).f32(0.2f);
        b.u32(std::uint32_t(s == 0 ? 3 : f.secondMaterial)).f32(0.5f).f32(0.6f);
    }
    return b.data;
}

} // namespace

TEST(HgeoParser, StrandsWithEveryTimeSample) {
    HgeoRun run;
    run.vfs->files["hair.hgeo"] = strandFile({});
    ASSERT_EQ(run.read("hair.hgeo"), "");
    ASSERT_EQ(run.group.timeSampleCount(), 2);
    // The first two numbers of a record are the first point and the point count: the second strand
    // starts at 2 because the first one uses points 0 and 1. The last number is the strand's place
    // in its file.
    EXPECT_EQ(run.group.strands(), (Stack<StrandRecord>{{0, 2, 7, 0.1f, 0.2f, 0}, {2, 3, 3, 0.5f, 0.6f, 1}}));
    ASSERT_EQ(run.group.strandPoints(0).size(), 5u);
    EXPECT_EQ(run.group.strandPoints(0)[0], (StrandPoint{0, 0, 0, 0.1f}));
    EXPECT_EQ(run.group.strandPoints(0)[4], (StrandPoint{4, 0, 2, 0.25f}));
    EXPECT_EQ(run.group.strandPoints(1)[4], (StrandPoint{4, 0, 3, 0.375f})) << "later samples move points and radii";
    EXPECT_EQ(run.group.triangles().size(), 1u) << "strands and triangles share a file";

    // A second file in the same group: its points follow the first's, its strands count from 0 again.
    run.vfs->files["more.hgeo"] = strandFile({});
    ASSERT_EQ(run.read("more.hgeo"), "");
    ASSERT_EQ(run.group.strands().size(), 4u);
    // The first file left 5 points, so the second strand of the second file starts at 5 + 2 = 7.
    EXPECT_EQ(run.group.strands()[3], (StrandRecord{7, 3, 3, 0.5f, 0.6f, 1}));
    EXPECT_EQ(run.group.strandPoints(1).size(), 10u);

    // The writer writes what the reader reads, and version 1 when there are no strands.
    Io::Hgeo::Sample s;
    s.strandPoints = {StrandPoint{0, 0, 0, 1}, StrandPoint{0, 0, 1, 0.5f}};
    s.strands = {StrandRecord{0, 2, 4, 0.25f, 0.75f, 0}};
    HgeoRun written;
    written.vfs->files["w"] = Io::Hgeo::write({s});
    ASSERT_EQ(written.read("w"), "");
    EXPECT_EQ(written.group.strands(), (Stack<StrandRecord>{{0, 2, 4, 0.25f, 0.75f, 0}}));
    EXPECT_EQ(written.group.strandPoints(0), s.strandPoints);
    // Byte 4 is the first one after the four-letter mark, and so the low byte of the version.
    EXPECT_EQ(Io::Hgeo::write({s})[4], 2);
    EXPECT_EQ(Io::Hgeo::write({triangle(0)})[4], 1);
}

TEST(HgeoParser, BrokenStrandBlocks) {
    const std::string INVALID = "Invalid format", UNLOADABLE = "Could not load geometry file";
    const std::string good = strandFile({});
    // K of the first sample: after the header, the sample's counts, its three positions, one normal and one triangle.
    const auto withPointCount = [](std::string bytes, std::uint32_t k) {
        // The sum is 120: 12 for the header, 16 for four counts, 48 and 40 for the geometry, and 4
        // to skip the strand count. Only the number changes; the file keeps its length.
        for (int i = 0; i < 4; ++i) bytes[12 + 16 + 48 + 40 + 4 + std::size_t(i)] = char((k >> (8 * i)) & 0xFF);
        return bytes;
    };
    const auto file = [](auto change) {
        StrandFile f;
        change(f);
        return strandFile(f);
    };
    // Files whose bytes do not fit the layout give INVALID; files that can be laid out but hold
    // unusable values give UNLOADABLE. The values are picked to trip one check at a time: counts
    // {1, 4} and {3, 2} still add up to 5, so they fail for the short strand and for differing
    // from sample 0, not for the sum.
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } table[] = {
        {"a strand block in a version 1 file", file([](StrandFile& f) { f.version = 1; }), INVALID},
        {"version 3", file([](StrandFile& f) { f.version = 3; }), INVALID},
        {"truncated strand block", good.substr(0, good.size() - 1), INVALID},
        {"a byte after the last sample", good + "x", INVALID},
        {"more points than the file holds", withPointCount(good, 6), INVALID},
        {"a point count of 2^31", withPointCount(good, 0x80000000u), INVALID},
        {"counts that do not add up", file([](StrandFile& f) {
             f.counts = {2, 2};
         }),
         UNLOADABLE},
        {"a strand of one point", file([](StrandFile& f) {
             f.counts = {1, 4};
         }),
         UNLOADABLE},
        {"a negative radius", file([](StrandFile& f) { f.radius = -0.1f; }), UNLOADABLE},
        {"a NaN radius", file([](StrandFile& f) { f.radius = std::nanf(""); }), UNLOADABLE},
        {"an infinite radius", file([](StrandFile& f) { f.radius = INFINITY; }), UNLOADABLE},
        {"a later sample with other counts", file([](StrandFile& f) {
             f.laterCounts = {3, 2};
         }),
         UNLOADABLE},
        {"a later sample with another record", file([](StrandFile& f) { f.secondMaterial = 4; }), UNLOADABLE},
    };
    for (const auto& c : table) {
        HgeoRun run;
        run.vfs->files["h"] = c.bytes;
        EXPECT_EQ(run.read("h"), "Fatal error in HGeo file: 'h': " + c.message) << c.what;
    }
    // A radius of 0 (a pointed tip) is fine.
    HgeoRun tip;
    tip.vfs->files["h"] = file([](StrandFile& f) { f.radius = 0; });
    EXPECT_EQ(tip.read("h"), "");
}
