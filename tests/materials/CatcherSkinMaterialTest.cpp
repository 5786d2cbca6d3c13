/*
 * Checks how material elements of the classes ShadowCatcher and Skin are read into their records,
 * and which texts bad elements produce. Each case is a string of child elements that ClassRun
 * wraps in a small library, reads, and turns into a pointer to the typed record. The good cases
 * compare the whole record with a default-constructed one on which a small function has made the
 * expected changes, so a field that changes unasked also fails the test. The defaults are then
 * checked one by one, because that comparison alone would accept wrong defaults.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "HalvetCore/MtlData.h"
#include "support/MtlFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace halvet_test;

namespace {

/// Reads one material element of a class and returns its record, or the failure text.
template <class Record> struct ClassRun : MtlRun {
    // Empty after a successful read, otherwise the text that readDefs returned. It also stays
    // empty when the read succeeds but the record has another type, so a false from readClass can
    // come without a text.
    std::string error;
    // Holds the material that data points into, so it has to stay in place as long as data is
    // used.
    StandaloneMaterial material;
    const Record* data = nullptr;

    // Reads one material element named 'm', after a map definition 'tex' that the children can
    // refer to. The result is false in two cases: the library failed to read, or the material's
    // record is not a Record. The text is built by plain joining, so nothing in cls or children is
    // escaped.
    bool readClass(const std::string& cls, const std::string& children) {
        error = readDefs("<mapDefinition name='tex'><map class='raySwitcher'><base>0.5</base></map></mapDefinition>"
                         "<materialDefinition name='m'><material class='" +
                         cls + "'>" + children + "</material></materialDefinition>");
        if (!error.empty()) return false;
        material = MtlRun::material("m");
        data = recordOf<Record>(material.material.get());
        return data != nullptr;
    }
};

// A single number in the library text is read as three equal components, so grey(0.5f) is the
// value expected from an element holding 0.5.
ColorOrMap grey(float v) { return ColorOrMap(Rgb(v, v, v)); }

// The two children a ShadowCatcher cannot do without. Both values equal the defaults of the
// record, which lets a case add one more element and expect just that one change.
const char* CATCHER_MINIMUM = "<shadingMode>Final</shadingMode><emission>0</emission>";

struct CatcherCase {
    const char* what;
    std::string children;
    // Receives a default record and changes it to what the read should give; an empty body means
    // that the elements leave every default in place.
    std::function<void(ShadowCatcherMtlData&)> expect;
};

// Numbers are not clamped: a shadowAmount of 2.5 or -1 and an ior of 0 arrive as written, while
// text that is not wholly a number, such as '0.5 x', leaves the default of 1. For projectAllMaps,
// 0 and FALSE turn it off, but the word no keeps it true. A plain number in bump leaves no bump
// map.
TEST(ShadowCatcherMaterial, ElementsReachTheRecord) {
    using C = ShadowCatcherMtlData;
    const CatcherCase cases[] = {
        {"the minimum keeps every default", CATCHER_MINIMUM, [](C&) {}},
        {"every keyword and value",
         "<shadingMode>Composite</shadingMode><projectionMode>Environment</projectionMode><emission>0.1 0.2 "
         "0.3</emission>"
         "<shadowAmount>0.5</shadowAmount><projectAllMaps>0</projectAllMaps>"
         "<reflect><color>1</color><ior>1.5</ior><glossiness>0.8</glossiness></reflect>",
         [](C& d) {
             d.shadingMode = C::ShadingMode::Composite;
             d.projectionMode = C::ProjectMode::Environment;
             d.emission = ColorOrMap(Rgb(0.1f, 0.2f, 0.3f));
             d.shadowAmount = 0.5f;
             d.projectAllMaps = false;
             // The members are given in the order color, ior, glossiness.
             d.reflect = {grey(1), grey(1.5f), grey(0.8f)};
         }},
        {"FinalNoAlpha and None",
         "<shadingMode>FinalNoAlpha</shadingMode><projectionMode>None</projectionMode><emission>0</emission>",
         [](C& d) {
             d.shadingMode = C::ShadingMode::FinalNoAlpha;
             d.projectionMode = C::ProjectMode::None;
         }},
        {"shadow amounts as read", std::string(CATCHER_MINIMUM) + "<shadowAmount>2.5</shadowAmount>",
         [](C& d) { d.shadowAmount = 2.5f; }},
        {"negative amount", std::string(CATCHER_MINIMUM) + "<shadowAmount>-1</shadowAmount>",
         [](C& d) { d.shadowAmount = -1.f; }},
        {"unreadable amount keeps 1", std::string(CATCHER_MINIMUM) + "<shadowAmount>abc</shadowAmount>", [](C&) {}},
        {"number then text keeps 1", std::string(CATCHER_MINIMUM) + "<shadowAmount>0.5 x</shadowAmount>", [](C&) {}},
        {"FALSE in capitals", std::string(CATCHER_MINIMUM) + "<projectAllMaps>FALSE</projectAllMaps>",
         [](C& d) { d.projectAllMaps = false; }},
        {"the word no keeps true", std::string(CATCHER_MINIMUM) + "<projectAllMaps>no</projectAllMaps>", [](C&) {}},
        {"a plain bump is dropped", std::string(CATCHER_MINIMUM) + "<bump>0.5</bump>", [](C&) {}},
        {"a plain override sets the flag",
         std::string(CATCHER_MINIMUM) + "<offscreenOverride>1 0 0</offscreenOverride>",
         [](C& d) {
             d.offscreenOverride = ColorOrMap(Rgb(1, 0, 0));
             // The flag is set by a plain colour as well, not just by a map.
             d.offscreenOverrideGiven = true;
         }},
        {"reflection IORs as read",
         std::string(CATCHER_MINIMUM) + "<reflect><color>1</color><ior>0.5</ior><glossiness>1</glossiness></reflect>",
         [](C& d) {
             d.reflect = {grey(1), grey(0.5f), grey(1)};
         }},
        {"a zero IOR as read",
         std::string(CATCHER_MINIMUM) + "<reflect><color>1</color><ior>0</ior><glossiness>1</glossiness></reflect>",
         [](C& d) {
             d.reflect = {grey(1), grey(0), grey(1)};
         }},
    };
    for (const CatcherCase& c : cases) {
        ClassRun<C> run;
        // readClass has to succeed before run.data is dereferenced below. ASSERT leaves the whole
        // test at the first case that cannot be read, so the later cases are then not run.
        ASSERT_TRUE(run.readClass("ShadowCatcher", c.children)) << c.what << ": " << run.error;
        C expected;
        c.expect(expected);
        EXPECT_EQ(*run.data, expected) << c.what;
    }
    // The defaults as the record promises them.
    const C d;
    EXPECT_EQ(d.shadingMode, C::ShadingMode::Final);
    EXPECT_EQ(d.projectionMode, C::ProjectMode::Backplate);
    EXPECT_TRUE(d.projectAllMaps);
    EXPECT_EQ(d.shadowAmount, 1.f);
    EXPECT_EQ(d.reflect.color, grey(0));
    EXPECT_EQ(d.reflect.ior, grey(1));
    EXPECT_EQ(d.reflect.glossiness, grey(1));
    EXPECT_EQ(d.flags, 16);
    EXPECT_FALSE(d.bumpMap);
    EXPECT_FALSE(d.offscreenOverrideGiven);
    EXPECT_EQ(d.opacity, grey(1));
    EXPECT_EQ(d.name, String("Material"));
}

// The lower-case class name shows that the class keyword matches whatever its case. All three
// elements refer to one named map, so each slot must hold the very node stored in the library
// under 'tex', not a copy.
TEST(ShadowCatcherMaterial, MapsAndResult) {
    ClassRun<ShadowCatcherMtlData> run;
    ASSERT_TRUE(run.readClass("shadowcatcher",
                              "<shadingMode>Final</shadingMode><emission>0.2<map class='reference'>tex</map></emission>"
                              "<bump><map class='reference'>tex</map></bump>"
                              "<offscreenOverride><map class='reference'>tex</map></offscreenOverride>"))
        << run.error;
    const auto* tex = run.map("tex").map.get();
    EXPECT_EQ(run.data->emission.map.get(), tex);
    // The text in front of the map child, 0.2, stays as the constant colour beside the map.
    EXPECT_EQ(run.data->emission.color, Rgb(0.2f, 0.2f, 0.2f));
    EXPECT_EQ(run.data->bumpMap.get(), tex);
    EXPECT_EQ(run.data->offscreenOverride.map.get(), tex);
    EXPECT_TRUE(run.data->offscreenOverrideGiven);
    EXPECT_EQ(run.material.displacement, StandaloneDisplacementParams{});
    EXPECT_EQ(run.material.displacement.waterLevel, -std::numeric_limits<float>::infinity());
    // A ShadowCatcher read on its own brings no separate materials for reflected, refracted or
    // direct rays, and its four ray type flags are all 1.
    EXPECT_FALSE(run.material.reflectMaterial || run.material.refractMaterial || run.material.directMaterial);
    EXPECT_EQ(std::vector<int>(run.material.rayTypeFlags, run.material.rayTypeFlags + 4),
              (std::vector<int>{1, 1, 1, 1}));
}

struct SkinCase {
    const char* what;
    std::string children;
    std::function<void(SkinMtlData&)> expect;
};

TEST(SkinMaterial, ElementsReachTheRecord) {
    using S = SkinMtlData;
    // skinColor is the one child a Skin must have, so each case starts with it.
    const std::string skin = "<skinColor>0.9 0.6 0.5</skinColor>";
    // Shared by the cases because skinColor differs from the default in all of them. Some lambdas
    // below capture it by reference, which holds because they run inside this test.
    const auto skinSet = [](S& d) { d.skinColor = ColorOrMap(Rgb(0.9f, 0.6f, 0.5f)); };
    const SkinCase cases[] = {
        {"only the skin colour", skin, skinSet},
        {"layers merged by a repeated index",
         skin + "<subsurface><index>1</index><radius>2</radius></subsurface><subsurface><index>1</index><weight>0.5</"
                "weight></subsurface>",
         [&](S& d) {
             skinSet(d);
             // Two subsurface elements name index 1: the first gives the radius and the second the
             // weight. Both survive, so a repeated index adds to the layer and does not reset it
             // to the defaults first.
             d.subsurface[1].radius = grey(2);
             d.subsurface[1].weight = grey(0.5f);
         }},
        {"layers filled by index in document order",
         skin +
             "<subsurface><index>2</index><scatterColor>1 0 0</scatterColor></subsurface><subsurface><index>0</index>"
             "<radius>3</radius><weight>0.25</weight></subsurface><reflection><index>1</index><color>0.5</"
             "color><glossiness>0.9</glossiness>"
             "<ior>0.9</ior></reflection><reflection><index>0</index><ior>1.6</ior></reflection>",
         [&](S& d) {
             skinSet(d);
             // The index picks the layer, not the position of the element: index 2 comes first in
             // the text and still fills subsurface[2].
             d.subsurface[2].scatterColor = ColorOrMap(Rgb(1, 0, 0));
             d.subsurface[0].radius = grey(3);
             d.subsurface[0].weight = grey(0.25f);
             // Colour, ior and glossiness are all given here. The ior of 0.9 is kept, so values
             // below 1 are not raised.
             d.reflection[1] = {grey(0.5f), grey(0.9f), grey(0.9f)};
             // Only ior is given for this layer, so its colour of 1 and glossiness of 0.5 stay as
             // the defaults have them.
             d.reflection[0].ior = grey(1.6f);
         }},
        {"a layer with only its index changes nothing", skin + "<subsurface><index>0</index></subsurface>", skinSet},
        {"Diffusion, scale and fraction",
         skin + "<sssMode>Diffusion</sssMode><sssRadiusScale>0</sssRadiusScale><sssFraction>0.25</"
                "sssFraction><opacity>0.5</opacity>",
         [&](S& d) {
             skinSet(d);
             d.sssMode = BssrdfType::Diffusion;
             d.sssRadiusScale = 0;
             d.sssFraction = grey(0.25f);
             d.opacity = grey(0.5f);
         }},
        {"negative scale as read", skin + "<sssRadiusScale>-3</sssRadiusScale>",
         [&](S& d) {
             skinSet(d);
             d.sssRadiusScale = -3;
         }},
        {"unreadable scale keeps 1", skin + "<sssRadiusScale>big</sssRadiusScale>", skinSet},
        {"a plain bump is dropped", skin + "<bump>0.5</bump>", skinSet},
    };
    for (const SkinCase& c : cases) {
        ClassRun<S> run;
        ASSERT_TRUE(run.readClass("Skin", c.children)) << c.what << ": " << run.error;
        S expected;
        c.expect(expected);
        EXPECT_EQ(*run.data, expected) << c.what;
    }
    // The defaults, as the six-digit decimals.
    const S d;
    EXPECT_EQ(d.skinColor, ColorOrMap(Rgb(0.560784f, 0.27451f, 0.160784f)));
    EXPECT_EQ(d.subsurface[0].scatterColor, ColorOrMap(Rgb(0.521569f, 0.635294f, 0.666667f)));
    EXPECT_EQ(d.subsurface[1].scatterColor, ColorOrMap(Rgb(0.439216f, 0.156863f, 0.0784314f)));
    EXPECT_EQ(d.subsurface[2].scatterColor, ColorOrMap(Rgb(0.439216f, 0.0784314f, 0.0196078f)));
    EXPECT_EQ(d.subsurface[0].radius, grey(0.75f));
    EXPECT_EQ(d.subsurface[1].radius, grey(1.5f));
    EXPECT_EQ(d.subsurface[2].radius, grey(4));
    for (const auto& l : d.subsurface) EXPECT_EQ(l.weight, grey(1));
    EXPECT_EQ(d.reflection[0].color, grey(1));
    EXPECT_EQ(d.reflection[1].color, grey(0));
    for (const auto& l : d.reflection) {
        EXPECT_EQ(l.ior, grey(1.4f));
        EXPECT_EQ(l.glossiness, grey(0.5f));
    }
    EXPECT_EQ(d.sssRadiusScale, 1.f);
    EXPECT_EQ(d.sssFraction, grey(1));
    EXPECT_EQ(d.sssMode, BssrdfType::Directional);
    EXPECT_EQ(d.opacity, grey(1));
    EXPECT_EQ(d.name, String("Material"));
}

TEST(SkinMaterial, MapsInLayersAndResult) {
    ClassRun<SkinMtlData> run;
    ASSERT_TRUE(run.readClass(
        "SKIN", "<skinColor><map class='reference'>tex</map></skinColor><bump><map class='reference'>tex</map></bump>"
                "<subsurface><index>2</index><radius>1<map class='reference'>tex</map></radius></subsurface>"))
        << run.error;
    const auto* tex = run.map("tex").map.get();
    EXPECT_EQ(run.data->skinColor.map.get(), tex);
    EXPECT_EQ(run.data->bumpMap.get(), tex);
    EXPECT_EQ(run.data->subsurface[2].radius.map.get(), tex);
    // The default radius of layer 2 is 4, so 1 shows that the text in front of the map was read.
    EXPECT_EQ(run.data->subsurface[2].radius.color, Rgb(1, 1, 1));
    EXPECT_EQ(run.material.displacement, StandaloneDisplacementParams{});
    EXPECT_FALSE(run.material.reflectMaterial || run.material.refractMaterial || run.material.directMaterial);
}

struct BadCase {
    const char* cls;
    std::string children;
    std::string message; // the text the failure starts with
};

// The number of elements is limited apart from their indices: four subsurface elements with the
// indices 0, 1, 2 and 0 fail on the limit of 3, although a repeated index is itself allowed.
// 'Backplate' is refused as a shading mode even though it is a keyword of the projection mode,
// since each keyword list stands alone.
TEST(CatcherSkinMaterial, BadInputGivesItsText) {
    const std::string skin = "<skinColor>1</skinColor>";
    // A complete reflect element, so that using it twice fails on the count and not on a child
    // that is absent.
    const std::string reflect3 = "<reflect><color>1</color><ior>1.5</ior><glossiness>1</glossiness></reflect>";
    const std::string sssIndex = "Invalid SSS layer index. Allowed values are between 0 and 2. (";
    const std::string reflIndex = "Invalid reflection layer index. Allowed values are between 0 and 1. (";
    const BadCase cases[] = {
        {"ShadowCatcher", "<shadingMode>Backplate</shadingMode><emission>0</emission>",
         "Unknown value of shading mode('Backplate'). Allowed values are: 'Final', 'Composite', 'FinalNoAlpha',  ("},
        {"ShadowCatcher", std::string(CATCHER_MINIMUM) + "<projectionMode>Screen</projectionMode>",
         "Unknown value of project mode('Screen'). Allowed values are: 'Backplate', 'Environment', 'None',  ("},
        {"ShadowCatcher", "<emission>0</emission>", "Element 'material' must have a child 'shadingMode'"},
        {"ShadowCatcher", "<shadingMode>Final</shadingMode>", "Element 'material' must have a child 'emission'"},
        {"ShadowCatcher", std::string(CATCHER_MINIMUM) + "<reflect><color>1</color><ior>1.5</ior></reflect>",
         "Element 'reflect' must have a child 'glossiness'"},
        {"ShadowCatcher", std::string(CATCHER_MINIMUM) + "<reflect><ior>1.5</ior><glossiness>1</glossiness></reflect>",
         "Element 'reflect' must have a child 'color'"},
        {"ShadowCatcher",
         std::string(CATCHER_MINIMUM) + "<reflect><color>1</color><glossiness>1</glossiness></reflect>",
         "Element 'reflect' must have a child 'ior'"},
        {"ShadowCatcher", std::string(CATCHER_MINIMUM) + reflect3 + reflect3,
         "Element 'material' can have at most 1 child 'reflect'"},
        {"ShadowCatcher", std::string(CATCHER_MINIMUM) + "<bump>1</bump><bump>1</bump>",
         "Element 'material' can have at most 1 child 'bump'"},
        {"ShadowCatcher",
         std::string(CATCHER_MINIMUM) +
             "<reflect><color>1</color><color>1</color><ior>1.5</ior><glossiness>1</glossiness></reflect>",
         "Element 'reflect' can have at most 1 child 'color'"},
        {"ShadowCatcher", std::string(CATCHER_MINIMUM) + "<shadow>1</shadow>",
         "Unexpected element 'shadow' in 'material'"},
        {"Skin", skin + "<sssMode>Dipole</sssMode>",
         "Unknown value of SSS mode('Dipole'). Allowed values are: 'Directional', 'Diffusion',  ("},
        {"Skin", "<sssMode>Diffusion</sssMode>", "Element 'material' must have a child 'skinColor'"},
        {"Skin", skin + "<subsurface><index>3</index></subsurface>", sssIndex},
        {"Skin", skin + "<subsurface><index>-1</index></subsurface>", sssIndex},
        // Texts that begin with a number, or overflow, would otherwise fill a layer.
        {"Skin", skin + "<subsurface><index>two</index></subsurface>", sssIndex},
        {"Skin", skin + "<subsurface><index>99999999999</index></subsurface>", sssIndex},
        {"Skin", skin + "<subsurface><index>1.5</index></subsurface>", sssIndex},
        {"Skin", skin + "<reflection><index>2</index></reflection>", reflIndex},
        {"Skin", skin + "<reflection><index>1.5</index></reflection>", reflIndex},
        {"Skin", skin + "<subsurface><radius>1</radius></subsurface>",
         "Element 'subsurface' must have a child 'index'"},
        {"Skin", skin + "<reflection><color>1</color></reflection>", "Element 'reflection' must have a child 'index'"},
        {"Skin",
         skin + "<subsurface><index>0</index></subsurface><subsurface><index>1</index></"
                "subsurface><subsurface><index>2</index></subsurface>"
                "<subsurface><index>0</index></subsurface>",
         "Element 'material' can have at most 3 child 'subsurface'"},
        {"Skin",
         skin + "<reflection><index>0</index></reflection><reflection><index>1</index></"
                "reflection><reflection><index>0</index></reflection>",
         "Element 'material' can have at most 2 child 'reflection'"},
        {"Skin", skin + "<subsurface><index>0</index><radius>1</radius><radius>2</radius></subsurface>",
         "Element 'subsurface' can have at most 1 child 'radius'"},
        {"Skin", skin + "<reflection><index>0</index><index>1</index></reflection>",
         "Element 'reflection' can have at most 1 child 'index'"},
        {"Skin", skin + skin, "Element 'material' can have at most 1 child 'skinColor'"},
        {"Skin", skin + "<opacity>1</opacity><opacity>1</opacity>",
         "Element 'material' can have at most 1 child 'opacity'"},
    };
    for (const BadCase& c : cases) {
        // The record type does not matter even for the Skin cases: a failed read returns from
        // readClass before the record is looked up.
        ClassRun<ShadowCatcherMtlData> run;
        // The return value is not needed: if the bad input were accepted, error would be empty and
        // could not start with the message.
        run.readClass(c.cls, c.children);
        EXPECT_TRUE(startsWith(run.error, c.message))
            << c.children << "\n got: " << run.error << "\nwant: " << c.message;
    }
}

} // namespace
