/*
 * Reads hair materials and the two hair strand maps from small libraries and checks their values.
 * HairRun swaps the file system of the run for one in memory, so a test places its data files
 * there before it reads the library that names them. The strand maps are then evaluated through a
 * shading context: the primitive id chooses the strand, and the third map coordinate places the
 * point between root and tip. The failure tests compare the start of the returned text and check
 * that the faulty definition was not stored.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "HalvetCore/MtlData.h"
#include "support/SettableShadeContext.h"
#include "maps/HairStrandMaps.h"
#include "support/MemoryFiles.h"
#include "support/MtlFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace halvet_test;

namespace {

/// A library run whose files live in memory; relative names are taken from its root.
struct HairRun : MtlRun {
    // Kept under its own type beside the base run's vfs so that tests can add files; both point to
    // the same object.
    SharedPtr<MemoryVfs> files = makeSharedPtr<MemoryVfs>();
    HairRun() { vfs = files; }

    // Throws when the material has another type, which ends the test as a failure instead of
    // letting it read through null. The reference belongs to the record in the run's library, so
    // it must not outlive the run.
    const HairMtlData& hair(const char* name) const {
        const auto* data = recordOf<HairMtlData>(material(name).material.get());
        if (!data) throw std::runtime_error("not a hair material");
        return *data;
    }
};

std::string mapDef(const std::string& map) { return "<mapDefinition name='m'>" + map + "</mapDefinition>"; }

// Two numbers are limited to the range 0 to 1: randomizeMelanin 3 becomes 1 and giSimplification
// -1 becomes 0. ior has no such limit and keeps 0.8. The class name is spelt in three ways, since
// its case does not count.
TEST(HairMaterial, DefaultsAndEdgeCases) {
    HairRun run;
    ASSERT_EQ(
        run.readDefs(
            "<materialDefinition name='plain'><material class='HAIR'/></materialDefinition>"
            "<materialDefinition name='set'><material class='Hair'><randomizeMelanin>3</randomizeMelanin>"
            "<giSimplification>-1</giSimplification><ior>0.8</ior><opacity>0.5</opacity><bump>0.7</bump>"
            "<pheomelanin>0.1 0.2 0.3</pheomelanin></material></materialDefinition>"
            "<materialDefinition name='quarter'><material class='hair'><giSimplification>0.25</giSimplification>"
            "<randomizeMelanin>0.125</randomizeMelanin></material></materialDefinition>"
            "<materialDefinition name='nan'><material class='hair'><giSimplification>nan</giSimplification>"
            "<randomizeMelanin>-nan</randomizeMelanin></material></materialDefinition>"
            "<materialDefinition name='unreadable'><material class='hair'><giSimplification>half</giSimplification>"
            "</material></materialDefinition>"),
        "");
    const HairMtlData& plain = run.hair("plain");
    const auto grey = [](float v) { return ColorOrMap(Rgb(v, v, v)); };
    EXPECT_EQ(run.material("plain").material->kind(), MaterialKind::Hair);
    EXPECT_EQ(plain.tint, grey(1));
    EXPECT_EQ(plain.diffuseColor, grey(0));
    EXPECT_EQ(plain.ior, grey(1.55f));
    EXPECT_EQ(plain.glossiness, grey(0.5f));
    EXPECT_EQ(plain.softness, grey(1));
    EXPECT_EQ(plain.colorlessGlossiness, grey(0));
    EXPECT_EQ(plain.highlightShift, grey(0.4f));
    EXPECT_EQ(plain.melanin, grey(0.5f));
    EXPECT_EQ(plain.pheomelanin, grey(0));
    EXPECT_EQ(plain.melaninRandomization, 0.f);
    EXPECT_EQ(plain.colorlessSpecular, grey(1));
    EXPECT_EQ(plain.coloredSpecular, grey(1));
    EXPECT_EQ(plain.transmission, grey(1));
    EXPECT_EQ(plain.glintStrength, grey(0.2f));
    EXPECT_EQ(plain.bumpMap, nullptr);
    EXPECT_EQ(plain.giSimplification, 0.5f);
    EXPECT_EQ(plain.opacity, grey(1));
    EXPECT_EQ(plain.name, "Material");
    EXPECT_EQ(run.material("plain").displacement.map, nullptr);

    const HairMtlData& set = run.hair("set");
    EXPECT_EQ(set.melaninRandomization, 1.f);
    EXPECT_EQ(set.giSimplification, 0.f);
    EXPECT_EQ(set.ior, grey(0.8f)) << "the index of refraction is handed on as read";
    EXPECT_EQ(set.opacity, grey(0.5f));
    EXPECT_EQ(set.bumpMap, nullptr) << "a constant bump is dropped";
    EXPECT_EQ(set.pheomelanin, ColorOrMap(Rgb(0.1f, 0.2f, 0.3f)));

    // Both values lie inside the range and differ from the defaults 0.5 and 0, so they show that a
    // readable number is used unchanged.
    EXPECT_EQ(run.hair("quarter").giSimplification, 0.25f);
    EXPECT_EQ(run.hair("quarter").melaninRandomization, 0.125f);
    // "nan" reads as a number; it takes the default rather than surviving the clamp.
    EXPECT_EQ(run.hair("nan").giSimplification, 0.5f);
    EXPECT_EQ(run.hair("nan").melaninRandomization, 0.f);
    EXPECT_EQ(run.hair("unreadable").giSimplification, 0.5f);
}

TEST(HairMaterial, MapsAndFailures) {
    HairRun run;
    ASSERT_EQ(
        run.readDefs(
            "<mapDefinition name='ids'><map "
            "class='hairStrand'><strands><value>0.5</value></strands></map></mapDefinition>"
            "<materialDefinition name='mapped'><material class='Hair'><bump><map class='reference'>ids</map></bump>"
            "<melanin>0.2<map class='reference'>ids</map></melanin></material></materialDefinition>"),
        "");
    const HairMtlData& mapped = run.hair("mapped");
    // A bump that refers to a map is kept, unlike a constant one, and both slots share the node
    // stored as 'ids'.
    EXPECT_EQ(mapped.bumpMap.get(), run.map("ids").map.get());
    EXPECT_EQ(mapped.melanin.map.get(), run.map("ids").map.get());
    EXPECT_EQ(mapped.melanin.color, Rgb(0.2f, 0.2f, 0.2f));

    const std::pair<std::string, std::string> failures[] = {
        {"<tint>1</tint><tint>0</tint>", "Element 'material' can have at most 1 child 'tint'"},
        {"<curl>1</curl>", "Unexpected element 'curl' in 'material'"},
        {"<giSimplification/>", "Element 'giSimplification' must hold a value"},
        // The first colour-or-map in declaration order fails first, wherever it stands in the file.
        {"<glintStrength>x</glintStrength><tint>y</tint>",
         "Node can only have single or three floats in it (XML mtl lib 'lib/test.xml', element 'tint'"},
    };
    for (const auto& [children, message] : failures) {
        HairRun bad;
        const std::string got = bad.readDefs("<materialDefinition name='h'><material class='hair'>" + children +
                                             "</material></materialDefinition>");
        EXPECT_TRUE(startsWith(got, message)) << children << "\n got: " << got;
        // A material is stored only after its children have been read, so a failure leaves the
        // library without it.
        EXPECT_TRUE(bad.materials.empty());
    }
}

struct StrandCase {
    const char* what;
    std::string map;
    std::string dataFile;                               // the contents of "hair/ids.csv"
    std::vector<std::pair<std::int64_t, float>> values; // primitive id -> mono
};

TEST(HairStrandMaps, ValuesPerStrand) {
    const StrandCase cases[] = {
        {"one value for every strand",
         "<map class='hairStrand'><strands><value>0.5</value></strands></map>",
         "",
         {{-1, 0.5f}, {0, 0.5f}, {1, 0.5f}, {1000000, 0.5f}}},
        {"a data file: line 0 and ids past the end take the fallback",
         "<map class='hairStrand'><strands><dataFile>hair/ids.csv</dataFile><value>0.9</value></strands></map>",
         "0.1\n0.2\n0.3",
         {{-1, 0.f}, {0, 0.f}, {1, 0.2f}, {2, 0.3f}, {3, 0.f}}},
        {"CRLF and a final line end",
         "<map class='hairStrand'><strands><dataFile>hair/ids.csv</dataFile></strands></map>",
         "0.1\r\n0.2\r\n0.3\r\n",
         {{1, 0.2f}, {2, 0.3f}, {3, 0.f}}},
        {"an empty file",
         "<map class='hairStrand'><strands><dataFile>hair/ids.csv</dataFile></strands></map>",
         "",
         {{0, 0.f}, {1, 0.f}}},
        {"a colour map's mono is the mean of its colour",
         "<map class='hairStrandColor'><tips><value>0 0 0.9</value></tips><roots><value>0.3 0 0</value></roots></map>",
         "",
         {{0, 0.1f}, {5, 0.1f}}},
    };
    for (const StrandCase& c : cases) {
        HairRun run;
        run.files->files["hair/ids.csv"] = c.dataFile;
        // A file at the same relative path beside the library. Its 0.7 is wanted by no case, so it
        // would show if names were resolved from the library's folder and not from the root.
        run.files->files["lib/hair/ids.csv"] = "0.7\n0.7\n0.7\n0.7";
        ASSERT_EQ(run.readDefs(mapDef(c.map)), "") << c.what;
        const IMap& map = *run.map("m").map;
        SettableShadeContext ctx;
        // The third coordinate is 0, the root end. That is why the colour map gives the mean of
        // its roots, (0.3 + 0 + 0) / 3 = 0.1, and not the 0.3 of its tips.
        ctx.mapCoords.push_back(Pos(0.2f, 0.3f, 0.f));
        for (const auto& [id, want] : c.values) {
            ctx.primitiveIds[0] = id;
            // Starts at 0 so that the check for 1 below proves that the call writes alpha.
            float alpha = 0.f;
            EXPECT_FLOAT_EQ(map.evalMono(ctx, nullptr, alpha), want) << c.what << ", strand " << id;
            EXPECT_EQ(alpha, 1.f);
            alpha = 0.f;
            const Rgb colour = map.evalColor(ctx, nullptr, alpha);
            // The closing quote in the search text matters: without it 'hairStrandColor' would
            // match too, and a colour map need not give three equal components.
            if (c.map.find("'hairStrand'") != std::string::npos) {
                EXPECT_EQ(colour, Rgb(want, want, want)) << c.what << ", strand " << id;
                EXPECT_EQ(alpha, 1.f);
            }
            EXPECT_EQ(map.evalBump(ctx, nullptr), Dir(0, 0, 0)) << "a strand map in a bump slot gives no bump";
        }
    }
}

TEST(HairStrandMaps, RootsBlendIntoTips) {
    HairRun run;
    run.files->files["roots.csv"] = "0 0 0\n1 0 0\n0 1 0\n";
    ASSERT_EQ(run.readDefs("<mapDefinition name='c'><map class='hairStrandColor'><tips><value>0 0 1</value></tips>"
                           "<roots><dataFile>roots.csv</dataFile></roots></map></mapDefinition>"),
              "");
    const auto* map = dynamic_cast<const HairFurStrandColorMap*>(run.map("c").map.get());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->name(), "HairFurColorMap");
    // The result is root * (1 - w) + tip * w. For strand 2 at 0.25 that is green * 0.75 plus blue
    // * 0.25, so (0, 0.75, 0.25). At w = 2 the factors are -1 and 2, which turns red and blue into
    // (-1, 0, 2).
    const struct {
        std::int64_t strand;
        float w;
        Rgb want;
    } cases[] = {
        {1, 0.f, Rgb(1, 0, 0)},           {1, 0.5f, Rgb(0.5f, 0, 0.5f)}, {1, 1.f, Rgb(0, 0, 1)},
        {2, 0.25f, Rgb(0, 0.75f, 0.25f)}, {0, 0.5f, Rgb(0, 0, 0.5f)}, // strand 0: the black fallback root
        {1, 2.f, Rgb(-1, 0, 2)},                                      // not clamped
    };
    SettableShadeContext ctx;
    ctx.mapCoords.push_back(Pos(0, 0, 0));
    for (const auto& c : cases) {
        ctx.primitiveIds[0] = c.strand;
        // x and y differ from the w values tested, so a blend by the wrong coordinate would not
        // match.
        ctx.mapCoords[0] = Pos(0.3f, 0.6f, c.w);
        float alpha = 0.f;
        const Rgb got = map->evalColor(ctx, nullptr, alpha);
        EXPECT_NEAR(got.x, c.want.x, 1e-6f) << c.strand << " at " << c.w;
        EXPECT_NEAR(got.y, c.want.y, 1e-6f) << c.strand << " at " << c.w;
        EXPECT_NEAR(got.z, c.want.z, 1e-6f) << c.strand << " at " << c.w;
        EXPECT_EQ(alpha, 1.f);
    }
}

// The extension is compared with its case and before the file is opened: ids.CSV fails although
// ids.csv exists, and ids.txt gives the extension text although no such file was placed.
TEST(HairStrandMaps, BadInputGivesItsText) {
    const std::string EXTENSION = "Invalid extension of hair data file (expected '.csv')";
    // The same text covers an empty element, a value that is no number, and a child spelt
    // 'datafile', since the element name must be 'dataFile' although the text itself writes it
    // small.
    const std::string MISSING = "Missing child node: must contain either 'value' or 'datafile'";
    const std::pair<std::string, std::string> cases[] = {
        {"<map class='hairStrand'><strands><dataFile>ids.CSV</dataFile></strands></map>", EXTENSION},
        {"<map class='hairStrand'><strands><dataFile>ids.txt</dataFile></strands></map>", EXTENSION},
        {"<map class='hairStrand'><strands><dataFile>ids</dataFile></strands></map>", EXTENSION},
        {"<map class='hairStrand'><strands><dataFile>words.csv</dataFile></strands></map>", "Invalid file format"},
        {"<map class='hairStrandColor'><tips><value>1 1 "
         "1</value></tips><roots><dataFile>ids.csv</dataFile></roots></map>",
         "Invalid file format"}, // one number is no colour
        {"<map class='hairStrand'><strands><dataFile>absent.csv</dataFile></strands></map>",
         "Cannot open 'absent.csv'"},
        {"<map class='hairStrand'><strands/></map>", MISSING},
        {"<map class='hairStrand'><strands><value>thick</value></strands></map>", MISSING},
        {"<map class='hairStrand'><strands><datafile>ids.csv</datafile></strands></map>", MISSING},
        {"<map class='hairStrandColor'><tips/><roots/></map>", MISSING},
        // The roots are read first: their failure comes before anything of the tips.
        {"<map class='hairStrandColor'><tips><dataFile>words.csv</dataFile></tips><roots/></map>", MISSING},
        {"<map class='hairStrand'/>", "Element 'map' must have a child 'strands'"},
        {"<map class='hairStrand'><strands><value>1</value></strands><strands><value>1</value></strands></map>",
         "Element 'map' can have at most 1 child 'strands'"},
        {"<map class='hairStrandColor'><roots><value>1</value></roots></map>",
         "Element 'map' must have a child 'tips'"},
        {"<map class='hairStrandColor'><tips><value>1</value></tips></map>", "Element 'map' must have a child 'roots'"},
        {"<map class='hairStrandColor'><tips/><tips/><roots/></map>", "Element 'map' can have at most 1 child 'tips'"},
    };
    for (const auto& [map, message] : cases) {
        HairRun run;
        run.files->files["words.csv"] = "0.1\nthick\n0.3\n";
        // One number to a line suits hairStrand; the same file fails as the roots of
        // hairStrandColor, which need three.
        run.files->files["ids.csv"] = "0.1\n0.2\n";
        const std::string got = run.readDefs(mapDef(map));
        EXPECT_TRUE(startsWith(got, message)) << map << "\n got: " << got << "\nwant: " << message;
        EXPECT_FALSE(run.maps.contains("m"));
    }
}

} // namespace
