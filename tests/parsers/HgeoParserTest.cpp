#include <gtest/gtest.h>

#include <cmath>

#include "core/GeometryGroup.h"
#include "HalvetCore/MeshFile.h"
#include "maps/SolidMap.h"
#include "parsers/HgeoParser.h"
#include "support/MemoryFiles.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {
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
    GeometryGroup group{0};
    /// The message raised, or "".
    std::string read(const std::string& name, const Stack<StandaloneDisplacementParams>& displacement = {}) {
        try {
            HgeoParser(Io::Path(String(name)), makeSharedPtr<halvet_test::MemoryLogger>(), vfs).parse(displacement, group);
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
        if (c.bytes) run.vfs->files["g/m.hgeo"] = *c.bytes;
        EXPECT_EQ(run.read("g/m.hgeo"), "Fatal error in HGeo file: 'g/m.hgeo': " + c.message) << c.what;
    }
    // The samples before the failing one are in the group.
    HgeoRun run;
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
        for (int i = 0; i < n; ++i) EXPECT_EQ(run.group.positions(i)[2], Pos(0, 1, float(i)));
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
    EXPECT_EQ((std::array<bool, 4>{list[0].enabled, list[0].keepContinuity, list[0].constant, list[0].vectorDisplacement}),
              (std::array<bool, 4>{true, true, false, false}));
    EXPECT_EQ(list[0].mode, 1);
    EXPECT_EQ(list[1].map, nullptr);
    EXPECT_EQ(list[1].min, 0);
    EXPECT_EQ(list[1].max, 0);
    EXPECT_TRUE(std::isinf(list[1].waterLevel) && list[1].waterLevel < 0);
    EXPECT_EQ((std::array<bool, 4>{list[1].enabled, list[1].keepContinuity, list[1].constant, list[1].vectorDisplacement}),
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
    Io::Hgeo::Sample bare;
    bare.positions = {Pos(0, 0, 0)};
    HgeoRun run;
    run.vfs->files["m"] = Io::Hgeo::write({bare});
    ASSERT_EQ(run.read("m"), "");
    EXPECT_EQ(run.group.mapCoords(), (Stack<Float3>{{0, 0, 0}}));
    EXPECT_EQ(run.group.mapCoordIndices(), (Stack<int>{0}));
    // A group that already had map coordinates is left as it was.
    HgeoRun had;
    had.group.getMapCoords().push_back({0.5f, 0.5f, 0});
    had.vfs->files["m"] = Io::Hgeo::write({bare});
    ASSERT_EQ(had.read("m"), "");
    EXPECT_EQ(had.group.mapCoords(), (Stack<Float3>{{0.5f, 0.5f, 0}}));
    EXPECT_TRUE(had.group.mapCoordIndices().empty());
}
