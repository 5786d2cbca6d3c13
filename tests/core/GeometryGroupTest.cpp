/*
 * Tests the containers that hold scene geometry and the reader that fills them from mesh files. A
 * GeometryGroup keeps positions and normals for each time sample, while triangles and map
 * coordinates are held once for all samples. A file is opened with Io::IMeshFile::create, and
 * loadSample then writes one time sample through a GeometryGroupSnapshot of the group. The group's
 * time segments are set before several samples are loaded, and finalize follows a successful load.
 * Mesh bytes come from an in-memory file system, so damaged files can be built by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/GeometryGroup.h"
#include "HalvetCore/MeshFile.h"
#include "support/MemoryFiles.h"

using namespace Brivel;
using namespace Brivel::Halvet;

// With a count of 0, sample() falls back to value.
TEST(AnimatedType, ANewValueIsStaticIdentityOrZero) {
    const AnimatedType<AffineTm> tm;
    EXPECT_TRUE(tm.isStatic());
    EXPECT_EQ(tm.count(), 0);
    EXPECT_EQ(tm.value, AFFINETM_IDENTITY);
    EXPECT_EQ(tm.sample(0), AFFINETM_IDENTITY);
    const AnimatedType<Pos> p;
    EXPECT_EQ(p.value, Pos(0, 0, 0));
    EXPECT_EQ(p.value.w, 0.f);
    const AnimatedType<Dir> d;
    EXPECT_EQ(d.value, Dir(0, 0, 0));
}

TEST(PackedNormals, FourAtATimeGiveWhatOneAtATimeGives) {
    // Unit and unnormalised normals, both signs of z (zero and negative zero too), lengths that leave
    // the single-precision path, and no normal at all, in runs that do not fill the last group of four.
    const float special[][3] = {{0, 0, 1},    {0, 0, -1},       {0, 0, 0},         {0, 0, -0.f},
                                {1, 0, -0.f}, {1e-20f, 0, 0},   {3e15f, 4e15f, 0}, {1e-16f, 0, 1e-16f},
                                {NAN, 0, 1},  {INFINITY, 0, 0}, {-0.3f, 0.4f, -5}, {7, -2, 0.5f}};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-2, 2);
    std::vector<PackedNormal> raw;
    for (const auto& n : special) raw.push_back({n[0], n[1], n[2]});
    for (int i = 0; i < 2000; ++i) raw.push_back({u(rng), u(rng), u(rng)});
    // There are 12 special normals and 2000 random ones: 3 does not fill one group of four, 13
    // leaves one over and 2012 comes out even.
    for (std::size_t count : {std::size_t(0), std::size_t(3), std::size_t(13), raw.size()}) {
        // packNormals works in place, so raw is kept as the input for the one-at-a-time call.
        std::vector<PackedNormal> packed(raw.begin(), raw.begin() + std::ptrdiff_t(count));
        packNormals(packed.data(), packed.size());
        for (std::size_t i = 0; i < count; ++i) {
            const PackedNormal one = packNormal(raw[i].x, raw[i].y, raw[i].z);
            // Compared as bytes, since == would treat a NaN as different from itself and zero as
            // equal to negative zero.
            ASSERT_EQ(std::memcmp(&packed[i], &one, sizeof one), 0)
                << i << ": " << raw[i].x << " " << raw[i].y << " " << raw[i].z;
        }
    }
}

TEST(GeometryGroup, MaterialIdsOutsideTheListUseTheLastSlot) {
    GeometryGroup group(0);
    // added and instance reach the same object, so materials added through the first show up in
    // the second.
    IInstance* added = group.addInstance(AnimatedType<AffineTm>(), nullptr, 0);
    const auto& instance = *group.instances()[0];
    EXPECT_EQ(instance.materialFor(0), nullptr); // no materials yet
    IMaterialSet a, b, c;
    a.rayTypeFlags[0] = 1, b.rayTypeFlags[0] = 2, c.rayTypeFlags[0] = 3;
    added->addMaterial(a);
    added->addMaterial(b);
    added->addMaterial(c);
    const struct {
        // Three materials fill slots 0 to 2; the ids 3, 1000 and -1 lie outside and get slot 2.
        int id;
        int flag;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {1000, 3}, {-1, 3}};
    for (const auto& k : cases) EXPECT_EQ(instance.materialFor(k.id)->rayTypeFlags[0], k.flag) << k.id;

    // Displacements follow the same rule: null while none are set, and id 5 in a list of two gives
    // the last entry.
    EXPECT_EQ(group.displacementFor(0), nullptr);
    Stack<DisplacedTriangleData::Displacement> list(2);
    list[0].min = 1;
    list[1].min = 2;
    group.setDisplacement(list);
    EXPECT_EQ(group.displacementFor(0)->min, 1);
    EXPECT_EQ(group.displacementFor(1)->min, 2);
    EXPECT_EQ(group.displacementFor(5)->min, 2);
}

TEST(GeometryGroup, RecordsPrimitivesAndPadsTimeSamples) {
    GeometryGroup group(3);
    group.getVertices(0).push_back(Pos(1, 2, 3));
    group.getNormals(0).push_back(packNormal(0, 0, 1));
    TriangleData t;
    t.materialId = 4;
    t.vertices = {0, 0, 0};
    t.normals = {0, 0, 0};
    group.addPrimitive(t);
    SphereData s;
    s.materialId = 2;
    group.addPrimitive(s);
    VolumeFractalData f;
    f.type = VolumeFractalData::Type::Mandelbox;
    group.addPrimitive(f);
    ASSERT_EQ(group.triangles().size(), 1u);
    EXPECT_EQ(group.triangles()[0].materialId, 4);
    ASSERT_EQ(group.spheres().size(), 1u);
    EXPECT_EQ(group.spheres()[0].materialId, 2);
    ASSERT_EQ(group.volumeFractals().size(), 1u);
    EXPECT_EQ(group.volumeFractals()[0].type, VolumeFractalData::Type::Mandelbox);

    // Two segments have three sample times at their ends, so the valid samples are 0 to 2.
    group.setTimeSegments(2);
    EXPECT_EQ(group.timeSampleCount(), 3);
    group.getVertices(2).push_back(Pos(9, 9, 9)); // sample 2 already has one vertex of its own
    // Brings the samples to equal counts. Sample 1 gets the vertex (1, 2, 3), while sample 2 keeps
    // its own (9, 9, 9) and gains only the normal.
    group.prepareSamples(0);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(group.positions(s).size(), 1u);
        EXPECT_EQ(group.normals(s).size(), 1u);
    }
    EXPECT_EQ(group.positions(1)[0], Pos(1, 2, 3));
    EXPECT_EQ(group.positions(2)[0], Pos(9, 9, 9));
    EXPECT_THROW(group.getVertices(3), Exception);
}

namespace {
// A unit square at height z, cut into two triangles that share one normal. There are four
// positions but three map coordinates, so the two kinds of index have different limits.
Io::Hgeo::Sample square(float z) {
    Io::Hgeo::Sample s;
    s.positions = {Pos(0, 0, z), Pos(1, 0, z), Pos(1, 1, z), Pos(0, 1, z)};
    s.normals = {Dir(0, 0, 2)};
    s.mapCoords = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    s.triangles = {TriangleRecord{{0, 1, 2}, {0, 0, 0}, {0, 1, 2}, 0},
                   TriangleRecord{{0, 2, 3}, {0, 0, 0}, {0, 2, 1}, 7}};
    return s;
}

struct MeshFixture {
    SharedPtr<halvet_test::MemoryVfs> vfs = makeSharedPtr<halvet_test::MemoryVfs>();
    AutoPtr<Io::IMeshFile> open(const std::string& bytes) {
        vfs->files["m.hgeo"] = bytes;
        return Io::IMeshFile::create(Io::Path("m.hgeo"), AxisConvention::AsStored, vfs);
    }
};

// Overwrites four bytes in place, lowest byte first, so 0x7FFFFFFF is stored as FF FF FF 7F. The
// string must already hold at + 4 bytes.
void putU32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
} // namespace

TEST(MeshFile, ReadsEverySampleIntoTheGroup) {
    MeshFixture f;
    auto mesh = f.open(Io::Hgeo::write({square(0), square(1)}));
    ASSERT_TRUE(mesh->isValid());
    ASSERT_EQ(mesh->getTimeSampleCount(), 2);
    GeometryGroup group(0);
    group.getVertices(0).push_back(Pos(5, 5, 5)); // something read before the file
    group.getNormals(0).push_back(packNormal(1, 0, 0));
    group.getMapCoords().push_back({0.5f, 0.5f, 0});
    group.getMapCoordIndices().push_back(0);
    group.setTimeSegments(1);
    // Padding comes first, so both samples already hold one position and one normal, and the
    // file's indices shift by the same amount in both.
    group.prepareSamples(0);
    const Stack<DisplacedTriangleData::Displacement> displacement(1);
    for (int i = 0; i < 2; ++i) {
        GeometryGroupSnapshot snapshot(group, i, displacement);
        ASSERT_TRUE(mesh->loadSample(i, snapshot));
        snapshot.finalize(1.0f);
    }
    EXPECT_EQ(group.positions(0).size(), 5u);
    EXPECT_EQ(group.positions(1).size(), 5u);
    EXPECT_EQ(group.positions(0)[4], Pos(0, 1, 0));
    EXPECT_EQ(group.positions(1)[4], Pos(0, 1, 1));
    EXPECT_EQ(group.positions(1)[0], Pos(5, 5, 5));
    EXPECT_EQ(group.normals(0)[1], (PackedNormal{0, 2, 0}));
    // Both samples carry the triangles, but they are recorded once: two, not four. In the second
    // one vertices 0, 2, 3 become 1, 3, 4 and map coordinates 0, 2, 1 become 1, 3, 2.
    ASSERT_EQ(group.triangles().size(), 2u);
    // File indices are offset by what the group held.
    EXPECT_EQ(group.triangles()[1], (TriangleRecord{{1, 3, 4}, {1, 1, 1}, {1, 3, 2}, 7}));
    EXPECT_EQ(group.mapCoordIndices(), (Stack<int>{0, 1, 2, 3}));
    // Corner 1 holds index 3, which is the file's coordinate 2, (1, 1, 0).
    EXPECT_EQ(group.mapCoordOf(group.triangles()[1], 1).x, 1.f);
    EXPECT_EQ(group.displacement().size(), 1u);
}

TEST(MeshFile, HeadersAndCountsThatDoNotFitAreInvalid) {
    const std::string good = Io::Hgeo::write({square(0)});
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string badMagic = good, badVersion = good, zero = Io::Hgeo::write({}), huge = good, tooMany = good,
                overflow = good;
    // Each copy has one field damaged. The version sits at byte 4, the sample count at 8, the
    // position count at 12 and the triangle count at 24.
    badMagic[0] = 'X';
    putU32(badVersion, 4, 2);
    putU32(huge, 12, 0xFFFFFFFFu);     // position count
    putU32(tooMany, 8, 2);             // two samples announced, one present
    putU32(overflow, 24, 0x7FFFFFFFu); // triangle count far past the end
    const Case cases[] = {
        {"empty", ""},
        {"short header", good.substr(0, 10)},
        {"bad magic", badMagic},
        {"bad version", badVersion},
        {"zero samples", zero},
        {"truncated", good.substr(0, good.size() - 1)},
        {"trailing bytes", good + "x"},
        {"huge count", huge},
        {"missing sample", tooMany},
        {"count past the end", overflow},
    };
    // An unusable file gives an object that reports itself invalid and without samples, not a null
    // pointer or an exception.
    for (const Case& c : cases) {
        MeshFixture f;
        auto mesh = f.open(c.bytes);
        EXPECT_FALSE(mesh->isValid()) << c.what;
        EXPECT_EQ(mesh->getTimeSampleCount(), 0) << c.what;
    }
    MeshFixture f;
    EXPECT_FALSE(Io::IMeshFile::create(Io::Path("none.hgeo"), AxisConvention::AsStored, f.vfs)->isValid());
}

TEST(MeshFile, SamplesThatCannotBeLoaded) {
    Io::Hgeo::Sample badVertex = square(0), badNormal = square(0), badCoord = square(0), noCoords = square(0);
    // Each index is just outside its range: 4 with four positions, -1, and 3 with three map
    // coordinates.
    badVertex.triangles[1].vertices[2] = 4;
    badNormal.triangles[0].normals[0] = -1;
    badCoord.triangles[0].mapCoords[1] = 3;
    noCoords.mapCoords.clear(); // then every map-coordinate index must be 0
    Io::Hgeo::Sample moved = square(1), retopo = square(1), fewer = square(1);
    // The same triangle with its corners in reverse order: a later sample must repeat the triangle
    // indices of the first exactly.
    retopo.triangles[0].vertices = {2, 1, 0};
    fewer.positions.pop_back();
    struct Case {
        const char* what;
        Stack<Io::Hgeo::Sample> samples;
        int failing; // -1: all load
    };
    const Case cases[] = {
        {"good", {square(0), moved}, -1},
        {"vertex index", {badVertex}, 0},
        {"normal index", {badNormal}, 0},
        {"map coordinate index", {badCoord}, 0},
        {"map coordinates missing", {noCoords}, 0},
        {"other triangles later", {square(0), retopo}, 1},
        {"other counts later", {square(0), fewer}, 1},
    };
    for (const Case& c : cases) {
        MeshFixture f;
        auto mesh = f.open(Io::Hgeo::write(c.samples));
        // These files still open as valid; bad indices and mismatched samples show up only in
        // loadSample, which returns false.
        ASSERT_TRUE(mesh->isValid()) << c.what;
        GeometryGroup group(0);
        group.setTimeSegments(mesh->getTimeSampleCount() - 1);
        const Stack<DisplacedTriangleData::Displacement> none;
        for (int i = 0; i < mesh->getTimeSampleCount(); ++i) {
            GeometryGroupSnapshot snapshot(group, i, none);
            EXPECT_EQ(mesh->loadSample(i, snapshot), i != c.failing) << c.what << " sample " << i;
        }
    }
    // A file with triangles and no map coordinates gets one (0, 0, 0) for them.
    Io::Hgeo::Sample plain = square(0);
    plain.mapCoords.clear();
    for (auto& t : plain.triangles) t.mapCoords = {0, 0, 0};
    MeshFixture f;
    auto mesh = f.open(Io::Hgeo::write({plain}));
    GeometryGroup group(0);
    GeometryGroupSnapshot snapshot(group, 0, {});
    ASSERT_TRUE(mesh->loadSample(0, snapshot));
    snapshot.finalize(1.0f);
    // The triangles still refer to map coordinate 0, so one entry is supplied to give that index
    // something to point at.
    EXPECT_EQ(group.mapCoords(), (Stack<Float3>{{0, 0, 0}}));
    EXPECT_EQ(group.mapCoordIndices(), (Stack<int>{0}));
}
