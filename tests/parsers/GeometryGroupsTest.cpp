// GCC 12 reports false -Wrestrict warnings in std::string concatenation (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "HalvetCore/MeshFile.h"
#include "maps/SolidMap.h"
#include "parsers/DisplacementGroups.h"
#include "support/SceneFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using halvet_test::contains;

namespace {

/// Reads the geometryGroup elements of a scene text into displacement groups and builds them.
struct GeometryRun : halvet_test::SceneRun {
    // Filled by collect() and read by build(), so collect() has to run first. Groups of several
    // geometryGroup elements end up in this one list.
    Stack<DisplacementGroup> groups;
    // A member rather than a local of collect(), so the parsed tree is still there when build()
    // runs.
    AutoPtr<XmlReaderNode> doc;
    XmlValidator validator{"XML Scene", Io::Path("a.scn")};

    // The file system is rooted at the run's own directory, so a name such as 'm.Obj' in a scene
    // finds the file stored by write().
    GeometryReading reading() {
        return GeometryReading{ctx, validator, Io::Path("a.scn"), logger,
                               makeSharedPtr<Io::DirectoryVfs>(Io::Path(dir.path))};
    }
    /// The message raised, or "".
    std::string collect(const std::string& sceneBody) {
        doc = makeAutoPtr<XmlReaderNode>(String("<scene>" + sceneBody + "</scene>"));
        // Turns exceptions into text so that a test can compare success and failure in the same
        // way: "" stands for success.
        try {
            const GeometryReading r = reading();
            for (const XmlReaderNode* e : doc->getFirstChild()->getAllChildren("geometryGroup"))
                collectGeometryGroup(r, *e, groups);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Both paths work on the same collected groups. The parallel one hands over the whole list at
    // once, the serial one parses group after group in list order, which gives the reference
    // result for comparison.
    std::string build(bool parallel = true) {
        try {
            const GeometryReading r = reading();
            if (parallel) {
                buildDisplacementGroups(r, groups);
            } else {
                for (const DisplacementGroup& g : groups) parseDisplacementGroup(r, g);
            }
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    std::string read(const std::string& sceneBody) {
        const std::string e = collect(sceneBody);
        // Building is skipped when collecting failed, so the first message is the one returned.
        return e.empty() ? build() : e;
    }
    // Dereferences without a check, so it needs a successful build and an index below the group
    // count.
    GeometryGroup& group(int i) { return *scene().geometryGroupAt(i); }
};

const std::string PORTAL = "<material class='EnviroPortal'/>";
const std::string SPHERE = "<object class='sphere'><materialId>0</materialId></object>";
// Row by row with the translation last in each row, so the fourth, eighth and twelfth numbers move
// the instance.
const std::string IDENTITY = "<transform>1 0 0 0 0 1 0 0 0 0 1 0</transform>";

// Either argument may hold several elements joined together: more transforms give more copies,
// more materials give more material sets.
std::string instance(const std::string& materials, const std::string& transforms = IDENTITY) {
    return "<instance>" + transforms + materials + "</instance>";
}
std::string group(const std::string& objects, const std::string& instances) {
    return "<geometryGroup>" + objects + instances + "</geometryGroup>";
}

// The default water level of minus infinity stands for "unset".
StandaloneDisplacementParams entry(const SharedPtr<IMap>& map, float min = 0, float max = 1,
                                   float water = -std::numeric_limits<float>::infinity()) {
    StandaloneDisplacementParams p;
    p.map = map;
    p.min = min;
    p.max = max;
    p.waterLevel = water;
    return p;
}

} // namespace

TEST(GeometryGroups, DisplacementListsMatchEntryByEntry) {
    // Equal in colour but two separate objects, which shows that maps are matched by identity and
    // not by content.
    const SharedPtr<IMap> a = makeSharedPtr<SolidMap>(Rgb(1, 1, 1)), b = makeSharedPtr<SolidMap>(Rgb(1, 1, 1));
    const auto d1 = entry(a), d2 = entry(b);
    // The difference of two infinities of the same sign is NaN, so two unset water levels would
    // not pass a tolerance test on their difference. They have a case of their own below.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Stack<StandaloneDisplacementParams> instance, group;
        bool match;
    };
    // Each instance entry is compared with the group entry at its position, or with the group's
    // last entry when the group list is shorter. So [D1, D2] against [D1] compares D2 with D1 and
    // fails, while [D1] against [D1, D2] never looks at D2. Where neither side has a map the
    // limits do not count: 1 to 2 matches 5 to 6.
    const Case cases[] = {
        {"no maps", {entry(nullptr, 1, 2)}, {entry(nullptr, 5, 6)}, true},
        {"same map", {d1}, {d1}, true},
        {"equal maps that are two objects", {d1}, {d2}, false},
        {"map against none", {d1}, {entry(nullptr)}, false},
        {"shorter instance list", {d1}, {d1, d2}, true},
        {"longer instance list compares with the last entry", {d1, d2}, {d1}, false},
        {"longer instance list, last entry equal", {d1, d1}, {d1}, true},
        {"minimum within 1e-4", {entry(a, 0.00005f)}, {entry(a, 0)}, true},
        {"minimum past 1e-4", {entry(a, 0.001f)}, {entry(a, 0)}, false},
        {"maximum past 1e-4", {entry(a, 0, 1.001f)}, {entry(a, 0, 1)}, false},
        {"water levels differ", {entry(a, 0, 1, 0)}, {entry(a, 0, 1, -inf)}, false},
        {"both water levels unset", {entry(a, 0, 1, -inf)}, {entry(a, 0, 1, -inf)}, true},
    };
    // The order of the arguments matters, as the cases with unequal lengths show; the instance's
    // list comes first.
    for (const Case& c : cases) EXPECT_EQ(displacementMatches(c.instance, c.group), c.match) << c.what;
}

TEST(GeometryGroups, InstancesAreSortedIntoDisplacementGroups) {
    GeometryRun run;
    const SharedPtr<IMap> a = makeSharedPtr<SolidMap>(Rgb(1, 1, 1)), b = makeSharedPtr<SolidMap>(Rgb(0, 0, 0));
    // The scenes below refer to these entries by name, so instances that name D1 share one map
    // object and can match.
    run.ctx.materialLibrary.add("D1", StandaloneMaterial{{}, entry(a)});
    run.ctx.materialLibrary.add("D2", StandaloneMaterial{{}, entry(b)});
    const std::string d1 = "<material class='reference'>D1</material>",
                      d2 = "<material class='reference'>D2</material>";
    struct Case {
        const char* what;
        std::string scene;
        // The expected number of instance elements in each group, in the order in which the groups
        // are created.
        Stack<std::size_t> instanceGroups; // per displacement group
    };
    // The first instance of an element sets its group's list, so order counts: [D1, D2] then [D1]
    // shares a group, the reverse does not. In the last case D1 opens group 0, D2 opens group 1
    // and the second D1 goes back to group 0, giving 2 and 1. The next element opens group 2
    // although its list equals that of group 0, so groups are not shared between elements.
    const Case cases[] = {
        {"shared geometry", group(SPHERE, instance(PORTAL) + instance(PORTAL)), {2}},
        {"two geometryGroup elements", group(SPHERE, instance(PORTAL)) + group(SPHERE, instance(PORTAL)), {1, 1}},
        {"[D1, D2] then [D1]", group(SPHERE, instance(d1 + d2) + instance(d1)), {2}},
        {"[D1] then [D1, D2]", group(SPHERE, instance(d1) + instance(d1 + d2)), {1, 1}},
        {"[D1] then [D1, D1]", group(SPHERE, instance(d1) + instance(d1 + d1)), {2}},
        {"split, then the next element",
         group(SPHERE, instance(d1) + instance(d2) + instance(d1)) + group(SPHERE, instance(d1)),
         {2, 1, 1}},
    };
    for (const Case& c : cases) {
        // A fresh run for each scene, so that group numbers start at 0 again.
        GeometryRun r;
        r.ctx.materialLibrary = run.ctx.materialLibrary;
        ASSERT_EQ(r.collect(c.scene), "") << c.what;
        Stack<std::size_t> sizes;
        for (std::size_t i = 0; i < r.groups.size(); ++i) {
            sizes.push_back(r.groups[i].instanceGroups.size());
            // The index is the position in the whole list and keeps counting across geometryGroup
            // elements.
            EXPECT_EQ(r.groups[i].index, int(i)) << c.what;
            // Groups split from one element each carry that element's object, so the geometry is
            // present in every part.
            EXPECT_EQ(r.groups[i].objects.size(), 1u) << c.what;
        }
        EXPECT_EQ(sizes, c.instanceGroups) << c.what;
    }
}

TEST(GeometryGroups, InstancesTransformsAndMaterialSets) {
    GeometryRun run;
    // One instance element with three transforms: unnamed, named 'a', and animated with two
    // samples. It becomes three instances, checked below in this order.
    const std::string transforms = IDENTITY + "<transform name='a'>2 0 0 1 0 2 0 2 0 0 2 3</transform>" +
                                   "<transform><animatedTm samples='2'><sample>1 0 0 0 0 1 0 0 0 0 1 0</sample>"
                                   "<sample>1 0 0 5 0 1 0 0 0 0 1 0</sample></animatedTm></transform>";
    ASSERT_EQ(run.read(group(SPHERE, instance(PORTAL + PORTAL + "<material class='EnviroPortal'/>", transforms))), "");
    GeometryGroup& g = run.group(0);
    ASSERT_EQ(g.instances().size(), 3u);
    // Without a name there is no node id, so the pointer is null.
    EXPECT_EQ(g.instances()[0]->node(), nullptr);
    EXPECT_EQ(g.instances()[1]->node(), run.ctx.nodeNaming.getNodeId("a"));
    // Third row, last number: the z translation of the transform named 'a'.
    EXPECT_EQ(g.instances()[1]->transform().value.m[2][3], 3.f);
    EXPECT_EQ(g.instances()[2]->transform().count(), 2);
    // The copies share the material sets, in element order.
    ASSERT_EQ(g.instances()[0]->materials().size(), 3u);
    // Compares each copy with the first by material pointer, so equal but separately parsed
    // materials would fail.
    for (const auto& inst : g.instances())
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(inst->materials()[std::size_t(i)].material,
                      g.instances()[0]->materials()[std::size_t(i)].material);
    // The two sets come from the same text but are parsed separately, so sharing happens between
    // copies of an instance and not between equal material elements.
    EXPECT_NE(g.instances()[0]->materials()[0].material, g.instances()[0]->materials()[1].material);

    GeometryRun bad;
    // The first transform is good and only the second is too short; the read still fails as a
    // whole.
    const std::string e = bad.read(group(SPHERE, instance(PORTAL, IDENTITY + "<transform>1 0 0</transform>")));
    EXPECT_TRUE(halvet_test::startsWith(e, "Incorrect TM declaration in an instance")) << e;
    EXPECT_EQ(bad.scene().geometryGroupCount(), 0); // nothing built
}

TEST(GeometryGroups, SpheresAndVolumeFractals) {
    GeometryRun run;
    // Class names are matched in any letter case, hence the mixed spellings. The objects land in
    // separate lists by kind, each in document order.
    const std::string objects =
        "<object class='SPHERE'><materialId>3</materialId></object>"
        "<object class='Sphere'><materialId>x</materialId></object>"
        "<object class='volumeFractal'><materialId>1</materialId><type>Mandelbox</type></object>"
        "<object class='VOLUMEFRACTAL'><materialId>2</materialId><type>Mandelbulb</type><iterations>4</iterations>"
        "<rayMarchingSteps>50</rayMarchingSteps><mandelbulb><powFactor>3</powFactor></mandelbulb>"
        "<mandelbox><r>0.1</r><s>0.2</s><f>0.3</f></mandelbox></object>"
        "<object class='volumeFractal'><materialId>0</materialId><type>Texmap</type></object>";
    ASSERT_EQ(run.read(group(objects, instance(PORTAL))), "");
    const GeometryGroup& g = run.group(0);
    ASSERT_EQ(g.spheres().size(), 2u);
    EXPECT_EQ(g.spheres()[0].materialId, 3);
    // A material id that is present but unreadable becomes -1, whereas a missing one fails the
    // read, as ObjectFailures shows.
    EXPECT_EQ(g.spheres()[1].materialId, -1);
    ASSERT_EQ(g.volumeFractals().size(), 3u);
    // This object gives only its material and type, so the checks up to the next fractal pin the
    // defaults.
    const VolumeFractalData& box = g.volumeFractals()[0];
    EXPECT_EQ(box.type, VolumeFractalData::Type::Mandelbox);
    EXPECT_EQ(box.iterations, 10);
    EXPECT_EQ(box.rayMarchingSteps, 400);
    EXPECT_EQ(box.powFactor, 8);
    // The extra parentheses keep the commas inside the arrays from splitting the macro's
    // arguments.
    EXPECT_EQ((std::array<float, 3>{box.r, box.s, box.f}), (std::array<float, 3>{0.5f, 2.0f, 1.0f}));
    // Both parameter blocks are read whatever the type: this Mandelbulb also takes r, s and f from
    // its mandelbox element.
    const VolumeFractalData& bulb = g.volumeFractals()[1];
    EXPECT_EQ(bulb.materialId, 2);
    EXPECT_EQ(bulb.iterations, 4);
    EXPECT_EQ(bulb.rayMarchingSteps, 50);
    EXPECT_EQ(bulb.powFactor, 3);
    EXPECT_EQ((std::array<float, 3>{bulb.r, bulb.s, bulb.f}), (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    // A texture-driven fractal has no map from the scene: a warning, and nothing to render.
    EXPECT_EQ(g.volumeFractals()[2].type, VolumeFractalData::Type::Texmap);
    EXPECT_EQ(g.volumeFractals()[2].map, nullptr);
    EXPECT_TRUE(contains(run.logger->allMessages(), "'Texmap' has no map")) << run.logger->allMessages();
}

TEST(GeometryGroups, ObjectFailures) {
    struct Case {
        std::string objects;
        // The expected start of the message; "" accepts whatever text comes, as long as there is
        // an error.
        std::string start;
    };
    // The last three cases use absent files to show, through the message, which reader is chosen.
    // A name ending in .obj in any letter case goes to the OBJ reader; 'missing.obj.gz' and a name
    // without an extension go to the HGeo reader.
    const Case cases[] = {
        {"<object>a.obj</object>", "Invalid object type: ''"},
        {"<object class='cube'/>", "Invalid object type: 'cube'"},
        {"<object class='volumeFractal'><materialId>0</materialId><type>Julia</type></object>",
         "Unknown value of fractal type('Julia'). Allowed values are: 'Mandelbulb', 'Mandelbox', 'Texmap', "},
        {"<object class='sphere'/>", ""}, // materialId is required: the validator's own message
        {"<object class='file'>missing.OBJ</object>",
         "Fatal error in OBJ file: 'missing.OBJ': File does not exist/is not accessible"},
        {"<object class='file'>missing.obj.gz</object>",
         "Fatal error in HGeo file: 'missing.obj.gz': File does not exist/is not accessible"},
        {"<object class='file'>mesh</object>",
         "Fatal error in HGeo file: 'mesh': File does not exist/is not accessible"},
    };
    for (const Case& c : cases) {
        GeometryRun run;
        const std::string e = run.read(group(c.objects, instance(PORTAL)));
        // Needed beside the prefix check, which an empty expected start would pass even if the
        // read succeeded.
        EXPECT_FALSE(e.empty()) << c.objects;
        EXPECT_TRUE(halvet_test::startsWith(e, c.start)) << c.objects << ": " << e;
    }
}

TEST(GeometryGroups, FilesOfBothKinds) {
    GeometryRun run;
    // Indices in OBJ text start at 1. The face uses "1//1", a vertex and a normal without a
    // texture coordinate, which matters for the map coordinate check at the end.
    run.write("m.Obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nusemtl 1\nf 1//1 2//1 3//1\n");
    Io::Hgeo::Sample s;
    s.positions = {Pos(0, 0, 1), Pos(1, 0, 1), Pos(0, 1, 1)};
    s.normals = {Dir(0, 0, 1)};
    s.triangles = {TriangleRecord{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}, 0}};
    // A second time sample with the same triangle moved from z = 1 to z = 2, so the HGeo file is
    // animated while the OBJ is not.
    Io::Hgeo::Sample moved = s;
    for (Pos& p : moved.positions) p.z = 2;
    run.write("sub/m.hgeo", Io::Hgeo::write({s, moved}));
    ASSERT_EQ(run.read(group("<object class='file'>m.Obj</object><object class='file'>sub/m.hgeo</object>",
                             instance(PORTAL))),
              "");
    const GeometryGroup& g = run.group(0);
    // One animated file gives the whole group two time samples, and the still OBJ is repeated in
    // both: 3 + 3 = 6 positions each time.
    ASSERT_EQ(g.timeSampleCount(), 2);
    ASSERT_EQ(g.positions(0).size(), 6u);
    ASSERT_EQ(g.positions(1).size(), 6u);
    EXPECT_EQ(g.positions(1)[0], Pos(0, 0, 0)); // the OBJ does not move
    EXPECT_EQ(g.positions(1)[3], Pos(0, 0, 2));
    ASSERT_EQ(g.triangles().size(), 2u);
    // The second file's indices are shifted by what the first one added: vertices 0, 1, 2 move by
    // 3. Map coordinates move from 0 to 1, so the OBJ takes up one entry although it has no vt
    // line.
    EXPECT_EQ(g.triangles()[1].vertices, (std::array<int, 3>{3, 4, 5}));
    EXPECT_EQ(g.triangles()[1].mapCoords, (std::array<int, 3>{1, 1, 1}));
}

namespace {
// Writes a flat grid of n by n quads as OBJ text. The seed shifts it along x and picks one of
// three material names, so the grids of different groups can be told apart.
std::string gridObj(int seed, int n) {
    std::string s = "vn 0 0 1\nusemtl " + std::to_string(seed % 3) + "\n";
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            s += "v " + std::to_string(x + seed) + " " + std::to_string(y) + " 0\nvt 0.5 0.5\n";
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The corners of one quad, counted from 1 in rows of n + 1 vertices. With n = 40 the
            // first quad is a = 1, b = 2, d = 42 and c = 43, so a, b, c, d goes round the quad.
            const int a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
            s += "f " + std::to_string(a) + "/" + std::to_string(a) + "/1 " + std::to_string(b) + "/" +
                 std::to_string(b) + "/1 " + std::to_string(c) + "/" + std::to_string(c) + "/1 " + std::to_string(d) +
                 "/" + std::to_string(d) + "/1\n";
        }
    return s;
}
} // namespace

TEST(GeometryGroups, SixteenGroupsBuiltInParallelEqualASerialBuild) {
    // Each run gets its own files and scene, so neither build can reuse results of the other.
    GeometryRun parallel, serial;
    std::string scene;
    for (int i = 0; i < 16; ++i) {
        const std::string name = "g" + std::to_string(i) + ".obj";
        parallel.write(name, gridObj(i, 40));
        serial.write(name, gridObj(i, 40));
        scene += group("<object class='file'>" + name + "</object>" + SPHERE, instance(PORTAL));
    }
    ASSERT_EQ(parallel.collect(scene), "");
    ASSERT_EQ(serial.collect(scene), "");
    ASSERT_EQ(parallel.groups.size(), 16u);
    ASSERT_EQ(parallel.build(true), "");
    ASSERT_EQ(serial.build(false), "");
    for (int i = 0; i < 16; ++i) {
        const GeometryGroup& a = parallel.group(i);
        const GeometryGroup& b = serial.group(i);
        // 40 * 40 quads with two triangles each.
        ASSERT_EQ(a.triangles().size(), 3200u);
        EXPECT_EQ(a.triangles(), b.triangles()) << i;
        ASSERT_EQ(a.positions(0).size(), b.positions(0).size());
        // Stops at the first differing position instead of reporting each one of a large grid.
        for (std::size_t k = 0; k < a.positions(0).size(); ++k) ASSERT_EQ(a.positions(0)[k], b.positions(0)[k]);
        EXPECT_EQ(a.normals(0), b.normals(0));
        EXPECT_EQ(a.mapCoords(), b.mapCoords());
        EXPECT_EQ(a.mapCoordIndices(), b.mapCoordIndices());
        EXPECT_EQ(a.spheres().size(), b.spheres().size());
        EXPECT_EQ(a.instances().size(), 1u);
        // Vertex 0 of grid i has x = i, so this shows that group i came from file i, whichever
        // task finished first.
        EXPECT_EQ(a.positions(0)[0].x, float(i));
    }
    // A failing group ends the build with its message once every task is done.
    GeometryRun failing;
    std::string scene2;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "g" + std::to_string(i) + ".obj";
        // File g5 has a vertex with two coordinates instead of three; the other seven are valid,
        // so the error has to come through from among tasks that succeed.
        failing.write(name, i == 5 ? "v 1 2\n" : gridObj(i, 4));
        scene2 += group("<object class='file'>" + name + "</object>", instance(PORTAL));
    }
    ASSERT_EQ(failing.collect(scene2), "");
    // The full message is compared, including the file name, so it also shows that the error text
    // belongs to the failing group.
    EXPECT_EQ(failing.build(),
              "Fatal error in OBJ file: 'g5.obj' (line 1): Illegal coordinates definition\nWhole line: v 1 2");
}
