/*
 * Reads whole material libraries, good and bad, and checks what ends up in the run's collections
 * of maps and materials and which text a failure gives. With MtlRun, read takes a complete
 * document and readDefs just the definitions; an empty text from readDefs means success. Within a
 * library the maps are read before the materials, each kind in file order, and a reference finds
 * only what is stored already. The last tests evaluate switching and solid maps directly through a
 * shading context.
 */
#include <gtest/gtest.h>

#include "HalvetCore/MtlData.h"
#include "HalvetCore/RaySwitcherMap.h"
#include "maps/SolidMap.h"
#include "support/MtlFixture.h"
#include "support/SettableShadeContext.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace halvet_test;

namespace {

// The prefix of failures that concern the file as a whole, its root or the name of a material. A
// duplicate map or a fault inside a definition gives its text without this prefix. The path is the
// one under which the fixture reads its library.
const std::string FATAL = "Fatal error in mtl-XML file: 'lib/test.xml': ";

struct FailureCase {
    const char* what;
    // A complete document including the root element, so that a wrong root can be tested as well.
    std::string library;
    std::string message; // the text the failure starts with
};

// Several texts show the order of the checks. A map is stored after its content has been read, so
// a reference to its own name is still undefined. 'UVWRANDOMIZER' gets as far as its missing
// child, which shows that the class was recognised despite the capitals, while 'tex' is refused
// because a class must match in full.
TEST(MtlLibrary, FailuresGiveTheirTexts) {
    // Map names lose characters outside ASCII: the two names spelt here as UTF-8 bytes both become
    // empty, so the second collides with the first. A material is stricter, because an empty name
    // is refused at once.
    const FailureCase cases[] = {
        {"not XML", "<mtlLib><mapDefinition", FATAL + "Input XML is not well formed"},
        {"root named otherwise", "<library/>", FATAL + "Input XML must contain a single root element called 'mtlLib'"},
        {"two roots", "<mtlLib/><mtlLib/>", FATAL + "Input XML must contain a single root element called 'mtlLib'"},
        {"duplicate map, other letter case",
         "<mtlLib><mapDefinition name='Wood'>1</mapDefinition><mapDefinition name='wood'>2</mapDefinition></mtlLib>",
         "The scene contains duplicate map names. Attempting to redefine map: wood ("},
        {"second nameless map",
         "<mtlLib><mapDefinition name='\xc3\xa4'>1</mapDefinition><mapDefinition "
         "name='\xc3\xb6'>2</mapDefinition></mtlLib>",
         "The scene contains duplicate map names. Attempting to redefine map:  ("},
        {"reference to a later map",
         "<mtlLib><mapDefinition name='a'><map class='reference'>later</map></mapDefinition><mapDefinition "
         "name='later'>1</mapDefinition></mtlLib>",
         "Reference to undefined map: 'later' ("},
        {"map referring to itself",
         "<mtlLib><mapDefinition name='self'><map class='reference'>self</map></mapDefinition></mtlLib>",
         "Reference to undefined map: 'self' ("},
        {"word as colour", "<mtlLib><mapDefinition name='a'>red</mapDefinition></mtlLib>",
         "Node can only have single or three floats in it ("},
        {"two numbers", "<mtlLib><mapDefinition name='a'>1 2</mapDefinition></mtlLib>",
         "Node can only have single or three floats in it ("},
        {"word before a map", "<mtlLib><mapDefinition name='a'>red<map class='solid'>1</map></mapDefinition></mtlLib>",
         "Node can only have single or three floats in it ("},
        {"nothing", "<mtlLib><mapDefinition name='a'/></mtlLib>", "Empty color/map node ("},
        {"only white space", "<mtlLib><mapDefinition name='a'>  \n\t </mapDefinition></mtlLib>",
         "Empty color/map node ("},
        {"map without class", "<mtlLib><mapDefinition name='a'><map>1</map></mapDefinition></mtlLib>",
         "XML map definition is missing a class ("},
        {"class only beginning like one", "<mtlLib><mapDefinition name='a'><map class='tex'/></mapDefinition></mtlLib>",
         "Unrecognized map class 'tex' ("},
        {"class keyword in capitals",
         "<mtlLib><mapDefinition name='a'><map class='UVWRANDOMIZER'/></mapDefinition></mtlLib>",
         "Element 'map' must have a child 'input' ("},
        {"bad solid", "<mtlLib><mapDefinition name='a'><map class='solid'>blue</map></mapDefinition></mtlLib>",
         "Invalid 'Solid' color declaration - must have value of either RGB or float ("},
        {"faulty uvMap under a reference",
         "<mtlLib><mapDefinition name='b'>1</mapDefinition><mapDefinition name='a'><map "
         "class='reference'>b<uvMap><mode>uvw</mode>"
         "<wrapModeU>Tile</wrapModeU></uvMap></map></mapDefinition></mtlLib>",
         "Unknown value of U wrap mode('Tile'). Allowed values are: 'Clamp', 'Repeat', 'Mirror', "},
        {"uvMap without mode",
         "<mtlLib><mapDefinition name='a'><map "
         "class='solid'>1<uvMap><blur>2</blur></uvMap></map></mapDefinition></mtlLib>",
         "Element 'uvMap' must have a child 'mode'"},
        {"unknown mapping mode",
         "<mtlLib><mapDefinition name='a'><map "
         "class='solid'>1<uvMap><mode>planar</mode></uvMap></map></mapDefinition></mtlLib>",
         "Unknown value of UVW mapping mode('planar'). Allowed values are: 'uvw', 'world', 'local', 'forceEnviro', "},
        {"ray switcher without base",
         "<mtlLib><mapDefinition name='a'><map class='raySwitcher'><reflect>1</reflect></map></mapDefinition></mtlLib>",
         "Element 'map' must have a child 'base'"},
        {"material with an empty name",
         "<mtlLib><materialDefinition name=''><material class='EnviroPortal'/></materialDefinition></mtlLib>",
         FATAL + "Attempting to define material with invalid (empty or completely non-ASCII) name: ''"},
        {"material with a non-ASCII name",
         "<mtlLib><materialDefinition name='\xc3\xa4\xc3\xb6'><material "
         "class='EnviroPortal'/></materialDefinition></mtlLib>",
         FATAL + "Attempting to define material with invalid (empty or completely non-ASCII) name: ''"},
        {"duplicate material",
         "<mtlLib><materialDefinition name='Glass'><material "
         "class='EnviroPortal'/></materialDefinition><materialDefinition "
         "name='GLASS'><material class='EnviroPortal'/></materialDefinition></mtlLib>",
         FATAL + "The scene contains duplicate material names. Attempting to redefine material: GLASS"},
        {"material definition without material", "<mtlLib><materialDefinition name='m'/></mtlLib>",
         "Element 'materialDefinition' must have a child 'material'"},
        {"material without class", "<mtlLib><materialDefinition name='m'><material/></materialDefinition></mtlLib>",
         "XML material definition is missing a class ("},
        {"unknown material class",
         "<mtlLib><materialDefinition name='m'><material class='Metal'/></materialDefinition></mtlLib>",
         "Unrecognized material class 'Metal' ("},
        {"reference to a later material",
         "<mtlLib><materialDefinition name='a'><material "
         "class='reference'>b</material></materialDefinition><materialDefinition "
         "name='b'><material class='EnviroPortal'/></materialDefinition></mtlLib>",
         "Reference to undefined material: 'b' ("},
        {"layered without layer",
         "<mtlLib><materialDefinition name='m'><material class='Layered'><base><material "
         "class='EnviroPortal'/></base></material>"
         "</materialDefinition></mtlLib>",
         "Element 'material' must have a child 'layer'"},
        {"layered base without material",
         "<mtlLib><materialDefinition name='m'><material class='Layered'><base/><layer><material class='EnviroPortal'/>"
         "<weight>1</weight></layer></material></materialDefinition></mtlLib>",
         "XML material definition is empty (XML mtl lib 'lib/test.xml')"},
        {"ray switch child without material",
         "<mtlLib><materialDefinition name='m'><material "
         "class='Rayswitcher'><reflect/></material></materialDefinition></mtlLib>",
         "XML material definition is empty"},
        {"ray switch child of another name",
         "<mtlLib><materialDefinition name='m'><material "
         "class='Rayswitcher'><shadow/></material></materialDefinition></mtlLib>",
         "Unexpected element 'shadow' in 'material'"},
    };
    for (const FailureCase& c : cases) {
        // Each case needs its own run, since maps stored before a failure remain and could collide
        // with the names of the next case.
        MtlRun run;
        const std::string got = run.read(c.library);
        EXPECT_TRUE(startsWith(got, c.message)) << c.what << "\n got: " << got << "\nwant: " << c.message;
    }
}

TEST(MtlLibrary, ConstantsAndReferences) {
    MtlRun run;
    ASSERT_EQ(run.readDefs("<mapDefinition name='grey'>0.5</mapDefinition>"
                           "<mapDefinition name='rgb'>0.1 0.2 0.3</mapDefinition>"
                           "<mapDefinition name='pretty'>\n      0.1\n      0.2 0.3\n    </mapDefinition>"
                           "<mapDefinition name='Wood'><map class='raySwitcher'><base>0.25</base></map></mapDefinition>"
                           "<mapDefinition name='toConstant'>0.9<map class='REFERENCE'>GREY</map></mapDefinition>"
                           "<mapDefinition name='toMap'>0.7 0.8 0.9<map class='reference'>wood</map></mapDefinition>"
                           "<mapDefinition name='solid'>0.3<map class='Solid'>0.4 0.5 0.6</map></mapDefinition>"
                           "<mapDefinition name='0'>1</mapDefinition>"
                           "<mapDefinition name='1st coat'>2</mapDefinition>"),
              "");
    EXPECT_EQ(run.map("grey"), ColorOrMap(Rgb(0.5f, 0.5f, 0.5f)));
    EXPECT_EQ(run.map("rgb"), ColorOrMap(Rgb(0.1f, 0.2f, 0.3f)));
    EXPECT_EQ(run.map("pretty"), ColorOrMap(Rgb(0.1f, 0.2f, 0.3f)));
    // A reference to a named constant is that constant; the element's own text is dropped.
    EXPECT_EQ(run.map("toConstant"), ColorOrMap(Rgb(0.5f, 0.5f, 0.5f)));
    // A reference to a named map shares the node and keeps the element's constant.
    EXPECT_EQ(run.map("toMap").map.get(), run.map("WOOD").map.get());
    EXPECT_EQ(run.map("toMap").color, Rgb(0.7f, 0.8f, 0.9f));
    EXPECT_EQ(run.map("Wood").color, Rgb(0, 0, 0)) << "a map child without text in its parent lies over black";
    // A solid map child is folded into a plain constant: the result equals a ColorOrMap built from
    // a colour alone, and the parent's own 0.3 is dropped.
    EXPECT_EQ(run.map("solid"), ColorOrMap(Rgb(0.4f, 0.5f, 0.6f)));
    // Names are identifiers: "0" and names starting with a digit stay, other characters become '_'.
    EXPECT_EQ(run.map("0").color, Rgb(1, 1, 1));
    // The space became '_', so the map has to be asked for under the changed name.
    EXPECT_EQ(run.map("1st_coat").color, Rgb(2, 2, 2));
    // One entry per definition: the references are entries of their own, though they share a node
    // or a constant.
    EXPECT_EQ(run.maps.size(), 9u);
}

TEST(MtlLibrary, NamesAndPassOrder) {
    MtlRun run;
    // The material comes first in the file but its weight uses a map defined after it: maps are read first.
    ASSERT_EQ(
        run.readDefs(
            "<materialDefinition name='coat'><material class='Layered'><base><material class='EnviroPortal'/></base>"
            "<layer><material class='EnviroPortal'/><weight><map class='reference'>mask</map></weight></layer>"
            "</material></materialDefinition>"
            "<mapDefinition name='mask'><map class='raySwitcher'><base>1</base></map></mapDefinition>"
            "<mapDefinition name='coat'>0.5</mapDefinition>"
            "<mapDefinition name='\xc3\xa4'>0.25</mapDefinition>"),
        "");
    const auto* layered = recordOf<LayeredMtlData>(run.material("COAT").material.get());
    ASSERT_NE(layered, nullptr);
    ASSERT_EQ(layered->layers.size(), 1u);
    EXPECT_EQ(layered->layers[0].weight.map.get(), run.map("mask").map.get());
    EXPECT_EQ(run.map("coat").color, Rgb(0.5f, 0.5f, 0.5f)) << "a map and a material may share a name";
    EXPECT_EQ(run.map("").color, Rgb(0.25f, 0.25f, 0.25f)) << "a map name without ASCII is stored under the empty name";

    // The libraries are the run's: a second library cannot redefine a name, whatever its case.
    EXPECT_TRUE(startsWith(run.readDefs("<mapDefinition name='MASK'>1</mapDefinition>"),
                           "The scene contains duplicate map names"));
    // The reference is written 'Mask' and resolves to 'mask' from the library read before, so a
    // later library can use earlier maps.
    EXPECT_EQ(run.readDefs("<mapDefinition name='other'><map class='reference'>Mask</map></mapDefinition>"), "");
    EXPECT_EQ(run.map("other").map.get(), run.map("mask").map.get());
}

// Reading stops at the first failure and does not undo what was stored before it. 'first'
// therefore stays, and 'm1' is not reached even though it is correct in itself.
TEST(MtlLibrary, AFailureKeepsWhatWasStoredBefore) {
    MtlRun run;
    const std::string got =
        run.readDefs("<mapDefinition name='first'>1</mapDefinition><mapDefinition name='bad'>x</mapDefinition>"
                     "<materialDefinition name='m1'><material class='EnviroPortal'/></materialDefinition>");
    EXPECT_TRUE(startsWith(got, "Node can only have")) << got;
    EXPECT_TRUE(run.maps.contains("first"));
    EXPECT_FALSE(run.maps.contains("bad"));
    EXPECT_TRUE(run.materials.empty()) << "materials are read after every map";

    // The same rule within the materials: m1 is stored, then the unknown class of m2 stops the
    // reading.
    MtlRun second;
    EXPECT_NE(second.readDefs("<materialDefinition name='m1'><material class='EnviroPortal'/></materialDefinition>"
                              "<materialDefinition name='m2'><material class='nope'/></materialDefinition>"),
              "");
    EXPECT_TRUE(second.materials.contains("m1"));
    EXPECT_FALSE(second.materials.contains("m2"));
    // A run can be used again after a failure, and a library without definitions reads without
    // error.
    EXPECT_EQ(second.readDefs(""), "");
}

TEST(MtlLibrary, ReadsALibraryFile) {
    MtlRun run;
    // The three bytes in front are the UTF-8 byte order mark, which must not disturb the parser.
    // In such literals a hex escape takes in every hex digit that follows; here '<' ends the last
    // one.
    run.write("lib/test.xml", "\xef\xbb\xbf<mtlLib>\n  <mapDefinition name=\"a\">1 0 0</mapDefinition>\n</mtlLib>\n");
    auto reader = run.reader();
    reader.parseFile(nullptr);
    EXPECT_EQ(run.map("a").color, Rgb(1, 0, 0));
    EXPECT_FALSE(reader.deferTextureLoading);

    MtlRun missing;
    auto r2 = missing.reader();
    try {
        // parseFile reports a failure by throwing, unlike read and readDefs, which give the text
        // back.
        r2.parseFile(nullptr);
        // Reached only if nothing was thrown; without it the test would pass although the missing
        // file went unnoticed.
        ADD_FAILURE() << "a missing file must fail";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), FATAL + "File does not exist/is not accessible");
    }
}

TEST(MtlLibrary, NestingIsCapped) {
    MtlRun run;
    std::string deep = "1";
    // Wraps from the inside out, so the number ends up under 205 switchers, five more than the
    // limit that the text below names.
    for (int i = 0; i < MtlParserXml::MAX_NESTING_DEPTH + 5; ++i)
        deep = "<map class='raySwitcher'><base>" + deep + "</base></map>";
    const std::string got = run.readDefs("<mapDefinition name='deep'>" + deep + "</mapDefinition>");
    EXPECT_TRUE(startsWith(got, "Maps and materials are nested too deeply (more than 200 levels)"))
        << got.substr(0, 200);

    // Fifty levels are well inside the limit and must still read, which shows that nesting as such
    // is not refused.
    std::string shallow = "1";
    for (int i = 0; i < 50; ++i) shallow = "<map class='raySwitcher'><base>" + shallow + "</base></map>";
    EXPECT_EQ(run.readDefs("<mapDefinition name='ok'>" + shallow + "</mapDefinition>"), "");

    // Materials are nested here through the normal child of ray switching materials; the same
    // limit and the same text apply.
    std::string material = "<material class='EnviroPortal'/>";
    for (int i = 0; i < MtlParserXml::MAX_NESTING_DEPTH + 5; ++i)
        material = "<material class='Rayswitcher'><normal>" + material + "</normal></material>";
    EXPECT_TRUE(startsWith(run.readDefs("<materialDefinition name='m'>" + material + "</materialDefinition>"),
                           "Maps and materials are nested too deeply"));
}

TEST(MtlLibrary, MapsNestedThroughReferencesAreCappedWhenRead) {
    // Each definition switches over the one before it: the chain nests one level per definition, although
    // every element on its own is shallow.
    struct Case {
        const char* name;
        const char* link; // how definition i reaches definition i - 1
        // Counts d0 as well, so the number of the last definition is one less than this.
        int definitions;
        const char* error; // "" when the library reads
    };
    // d0 is one switcher and has 1 level; each further switcher adds 1, so definition i has i + 1
    // levels. d199 reaches 200 and still reads, while d200 has 201 and fails. With 199 definitions
    // the deepest is d198 with 199 levels. The references to references stay at 1 level however
    // long the chain is.
    const Case cases[] = {
        {"switchers over references", "<map class='raySwitcher'><base><map class='reference'>d%</map></base></map>",
         260, "Maps are nested too deeply in map definition 'd200' (201 levels, more than 200)"},
        {"within the cap", "<map class='raySwitcher'><base><map class='reference'>d%</map></base></map>", 199, ""},
        // A reference to a reference shares the map: no level is added.
        {"references to references", "<map class='reference'>d%</map>", 1000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MtlRun run;
        std::string defs = "<mapDefinition name='d0'><map class='raySwitcher'><base>0.5</base></map></mapDefinition>";
        for (int i = 1; i < c.definitions; ++i) {
            std::string link = c.link;
            // Puts the number of the previous definition in place of '%': for i = 5 the link names
            // d4.
            link.replace(link.find('%'), 1, std::to_string(i - 1));
            defs += "<mapDefinition name='d" + std::to_string(i) + "'>" + link + "</mapDefinition>";
        }
        const std::string got = run.readDefs(defs);
        // An empty error stands for a library that must read. Otherwise the text is searched for
        // anywhere in the result, not just at its start.
        if (*c.error)
            EXPECT_NE(got.find(c.error), std::string::npos) << got.substr(0, 300);
        else
            EXPECT_EQ(got, "");
    }
    // The depth a map keeps counts its referenced chain.
    MtlRun run;
    ASSERT_EQ(
        run.readDefs("<mapDefinition name='a'><map class='raySwitcher'><base>0.5</base></map></mapDefinition>"
                     "<mapDefinition name='b'><map class='raySwitcher'><base><map class='reference'>a</map></base>"
                     "<reflect><map class='raySwitcher'><base>0.1</base></map></reflect></map></mapDefinition>"
                     "<mapDefinition name='c'><map class='reference'>b</map></mapDefinition>"),
        "");
    EXPECT_EQ(run.map("a").map->nestingDepth(), 1);
    // The depth is that of the deepest branch plus 1: the base reaches a with 1 level and the
    // reflect child has 1 level too, so b has 2.
    EXPECT_EQ(run.map("b").map->nestingDepth(), 2);
    // c is a mere reference and holds the node of b, so it reports the same 2.
    EXPECT_EQ(run.map("c").map->nestingDepth(), 2);
}

TEST(RaySwitcherMap, ShowsEachRayTypeItsValue) {
    MtlRun run;
    ASSERT_EQ(run.readDefs("<mapDefinition name='only'><map class='raySwitcher'><base>0.5</base></map></mapDefinition>"
                           "<mapDefinition name='all'><map class='raySwitcher'><base>0.1</base><reflect>0.2</reflect>"
                           "<refract>0.3</refract><direct>0.4</direct></map></mapDefinition>"
                           "<mapDefinition name='some'><map class='raySwitcher'><base>0.1</base><direct>1 0 "
                           "0</direct></map></mapDefinition>"),
              "");
    const auto* only = dynamic_cast<const RaySwitcherMap*>(run.map("only").map.get());
    ASSERT_NE(only, nullptr);
    // Without an override for a ray type the answer is null, and evaluation falls back on the
    // base, as the map 'some' shows below.
    for (auto t : {RayType::Normal, RayType::Reflect, RayType::Refract, RayType::Direct})
        EXPECT_EQ(only->override(t), nullptr);

    SettableShadeContext ctx;
    // Indexed by ray type: the loop relies on Normal, Reflect, Refract and Direct having the
    // values 0 to 3 in this order.
    const float want[] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int t = 0; t < 4; ++t) {
        ctx.rayType = RayType(t);
        // Starts at a value outside 0 to 1, so the check for 1 shows that evalMono writes it.
        float alpha = -1;
        EXPECT_NEAR(run.map("all").map->evalMono(ctx, nullptr, alpha), want[t], 1e-6) << t;
        EXPECT_EQ(alpha, 1.f);
        EXPECT_EQ(run.map("all").map->evalColor(ctx, nullptr, alpha), Rgb(want[t], want[t], want[t])) << t;
    }
    ctx.rayType = RayType::Direct;
    float alpha = 0;
    EXPECT_EQ(run.map("some").map->evalColor(ctx, nullptr, alpha), Rgb(1, 0, 0));
    ctx.rayType = RayType::Reflect;
    EXPECT_EQ(run.map("some").map->evalColor(ctx, nullptr, alpha), Rgb(0.1f, 0.1f, 0.1f)) << "no override: the base";
    EXPECT_EQ(run.map("some").map->name(), String("RaySwitcherMap"));
}

TEST(RaySwitcherMap, BlendsTheChosenMapAndTakesItsBump) {
    auto inner = makeSharedPtr<SolidMap>(Rgb(1, 1, 1));
    RaySwitcherMap sw(ColorOrMap(Rgb(0, 0, 0)));
    // The override has both a map and a constant under it. The map is opaque white, so the result
    // is 1 and neither the constant 0.5 nor the black base shows.
    sw.addOverride(ColorOrMap(inner, Rgb(0.5f, 0.5f, 0.5f)), RayType::Refract);
    SettableShadeContext ctx;
    ctx.rayType = RayType::Refract;
    float alpha = 0;
    EXPECT_EQ(sw.evalColor(ctx, nullptr, alpha), Rgb(1, 1, 1));
    // The bump is asked of the chosen map, and a solid map gives the zero vector.
    EXPECT_EQ(sw.evalBump(ctx, nullptr), Dir(0, 0, 0));
}

// A constant map needs nothing from the context: no map coordinates are added here, and the colour
// is still the one given at construction.
TEST(SolidMap, ConstantEverywhere) {
    const SolidMap m(Rgb(0.5f, 0.5f, 0.5f));
    SettableShadeContext ctx;
    float alpha = 0;
    EXPECT_EQ(m.evalColor(ctx, nullptr, alpha), Rgb(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(alpha, 1.f);
    // Set back to 0, because evalColor has already left 1 in it and the second check would then
    // prove nothing.
    alpha = 0;
    EXPECT_EQ(m.evalMono(ctx, nullptr, alpha), 0.5f);
    EXPECT_EQ(alpha, 1.f);
    EXPECT_EQ(m.evalBump(ctx, nullptr), Dir(0, 0, 0));
    EXPECT_EQ(m.name(), String("SolidMap"));
    // The value does not vary with the map coordinates, so there is no mapper and the pointer is
    // null; code that asks a map for its mapper has to expect that.
    EXPECT_EQ(m.getUvMapper(), nullptr);
}

} // namespace
