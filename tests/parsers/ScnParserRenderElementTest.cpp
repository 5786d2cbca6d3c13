/*
 * Feeds small scene texts through the scene reader and checks the render elements that end up in
 * the core's frame buffer, along with the error text when reading fails. A shared helper wraps the
 * element markup in a scene with a camera, reads it and hands back both the message and the stored
 * elements. The table-driven tests build a new run for each case, so no element carries over from
 * one to the next. One further test leaves the reader aside and checks the lookup between numeric
 * type codes and class names in both directions.
 */
#include <gtest/gtest.h>

#include "HalvetCore/RenderElement.h"
#include "maps/SolidMap.h"
#include "support/SceneFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using halvet_test::contains;
using halvet_test::SceneRun;
using halvet_test::startsWith;

namespace {

const std::string CAMERA =
    "<camera class='perspective'><origin>0 0 5</origin><target>0 0 0</target><roll>0 1 0</roll></camera>\n";

struct ElementRead {
    // Empty when the read succeeded, otherwise the error text followed by the place in the scene.
    std::string message;
    Stack<RenderElementData> elements;
};

// Takes the run from the caller. The elements are fetched whatever the message says, so a failed
// read still shows what had been added before the error.
ElementRead readElements(const std::string& elements, SceneRun& run) {
    ElementRead r;
    r.message = run.read("<scene>\n" + CAMERA + elements + "\n</scene>");
    r.elements = run.core().frameBuffer().renderElements();
    return r;
}

// The run ends with this call, so callers can look only at what the returned struct holds.
ElementRead readElements(const std::string& elements) {
    SceneRun run;
    return readElements(elements, run);
}

} // namespace

// Takes every code to its name and back, also in upper and lower case, to show that lookup by name
// ignores case while one spelling is kept per code.
TEST(RenderElementType, EveryCodeHasOneClassName) {
    const int codes[] = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010,
                         1011, 1012, 1013, 1014, 1015, 1016, 1017, 2000, 2002};
    std::set<std::string> names;
    for (int code : codes) {
        const String name = getRenderElementClassName(code);
        // Stops the test at a code without a name, since an empty name would make the lookups
        // below meaningless.
        ASSERT_FALSE(name.empty()) << code;
        names.insert(name.toUtf8());
        EXPECT_EQ(getRenderElementType(name), code);
        EXPECT_EQ(getRenderElementType(name.toUpper()), code);
        EXPECT_EQ(getRenderElementType(name.toLower()), code);
    }
    // The set drops duplicates, so two codes sharing a name would leave fewer than the 19 names
    // expected here.
    EXPECT_EQ(names.size(), std::size(codes));
    EXPECT_EQ(getRenderElementType("ZDepth"), 1014);
    EXPECT_EQ(getRenderElementType("zdepth"), 1014);
    // The two directions report a miss differently: an unknown or empty name gives an optional
    // without a value, an unknown code gives an empty string.
    EXPECT_FALSE(getRenderElementType("Depth2").has_value());
    EXPECT_FALSE(getRenderElementType("").has_value());
    EXPECT_TRUE(getRenderElementClassName(1000).empty());
}

TEST(RenderElement, Options) {
    struct Case {
        std::string xml;
        // Runs last, after the loop has checked the message, the element count, the type and the
        // class name.
        Function<void(const RenderElementData&)> check;
    };
    // Component names match in any case, and the same name keeps its number across classes:
    // reflect is 2 as an Albedo component and as an index into indirect, refract is 3 for Lighting
    // and as an index. Albedo stores its choice in component, Lighting in componentByte.
    const Case cases[] = {
        {"<renderElement class='Albedo' instanceName='a'>OPACITY</renderElement>",
         [](const RenderElementData& d) { EXPECT_EQ(d.component, 4); }},
        {"<renderElement class='albedo' instanceName='a'>reflect</renderElement>",
         [](const RenderElementData& d) { EXPECT_EQ(d.component, 2); }},
        {"<renderElement class='Lighting' instanceName='a'>Refract</renderElement>",
         [](const RenderElementData& d) { EXPECT_EQ(d.componentByte, 3); }},
        {"<renderElement class='Components' instanceName='c'><componentName>emission</componentName>"
         "<componentName>reflectIndirect</componentName><componentName>DiffuseDirect</componentName>"
         "<componentName>volumetricdirect</componentName></renderElement>",
         [](const RenderElementData& d) {
             EXPECT_EQ(d.emission, 1);
             EXPECT_EQ(d.indirect[2], 1);
             EXPECT_EQ(d.direct[0], 1);
             // Covers the neighbours that a swapped suffix or index would set: reflectIndirect
             // must not touch direct[2], nor DiffuseDirect touch indirect[0].
             EXPECT_EQ(d.indirect[0] + d.direct[2] + d.direct[1] + d.indirect[1], 0);
             EXPECT_EQ(d.volumetricDirect, 1);
             EXPECT_EQ(d.volumetricIndirect, 0);
         }},
        {"<renderElement class='LightSelect' "
         "instanceName='l'><includedEnvironment>2</includedEnvironment><included>lamp</included>"
         "<includedEnvironment>x</includedEnvironment><included>sun</included><included>lamp</included>"
         "<includedEnvironment>0</includedEnvironment><includeRest>1</includeRest></renderElement>",
         [](const RenderElementData& d) {
             // The entry 'x' is not a number and is skipped instead of being read as 0; the real 0
             // after it is kept, in document order.
             EXPECT_EQ(d.lightSelect.environments, (Stack<int>{2, 0}));
             // Expected ids count up from 1 in order of first mention. The second 'lamp' gets the
             // same id as the first and still takes its own place in the list. These values are
             // only compared, never dereferenced.
             const NodeId lamp = reinterpret_cast<NodeId>(std::uintptr_t(1));
             const NodeId sun = reinterpret_cast<NodeId>(std::uintptr_t(2));
             EXPECT_EQ(d.lightSelect.nodes, (Stack<NodeId>{lamp, sun, lamp}));
         }},
        {"<renderElement class='Normals' instanceName='n'>Geometry</renderElement>",
         [](const RenderElementData& d) { EXPECT_FALSE(d.shadingNormal); }},
        {"<renderElement class='Normals' instanceName='n'>\n  shading\n</renderElement>",
         [](const RenderElementData& d) { EXPECT_TRUE(d.shadingNormal); }},
        // Blanks around a text do not count.
        {"<renderElement class='Components' instanceName='c'><componentName> Emission </componentName>"
         "<componentName>\n  refractIndirect\n</componentName></renderElement>",
         [](const RenderElementData& d) {
             EXPECT_EQ(d.emission, 1);
             EXPECT_EQ(d.indirect[3], 1);
         }},
        {"<renderElement class='Id' instanceName='i'>\n  Instance\n</renderElement>",
         [](const RenderElementData& d) { EXPECT_EQ(d.idType, RenderElementData::INSTANCE); }},
        {"<renderElement class='AmbientOcclusion' instanceName='o'>16</renderElement>",
         [](const RenderElementData& d) { EXPECT_EQ(d.intOption, 16); }},
        {"<renderElement class='AmbientOcclusion' instanceName='o'>many</renderElement>",
         [](const RenderElementData& d) { EXPECT_EQ(d.intOption, 0); }},
        {"<renderElement class='Velocity' "
         "instanceName='v'><multiplier>2</multiplier><offset>0.5</offset><mode>Camera</mode>"
         "</renderElement>",
         [](const RenderElementData& d) {
             EXPECT_EQ(d.velocityMultiplier, 2.f);
             EXPECT_EQ(d.velocityOffset, 0.5f);
             EXPECT_EQ(d.velocityMode, RenderElementData::CAMERA);
         }},
        {"<renderElement class='Velocity' instanceName='v'/>",
         [](const RenderElementData& d) {
             // An element without children is valid for this class and yields these defaults,
             // unlike ZDepth, where a missing maximalT is an error.
             EXPECT_EQ(d.velocityMultiplier, 1.f);
             EXPECT_EQ(d.velocityMode, RenderElementData::WORLD);
         }},
        {"<renderElement class='ZDepth' "
         "instanceName='z'><minimalT>1</minimalT><maximalT>50x</maximalT></renderElement>",
         [](const RenderElementData& d) {
             EXPECT_EQ(d.minDistance, 1.f);
             // '50x' is not a whole number text, so the result is 100 and not the leading 50.
             EXPECT_EQ(d.maxDistance, 100.f);
         }},
        {"<renderElement class='Id' instanceName='i'>Material</renderElement>",
         [](const RenderElementData& d) { EXPECT_EQ(d.idType, RenderElementData::MATERIAL); }},
        {"<renderElement class='Denoised' instanceName='d'><denoiseAmount>0.5</denoiseAmount></renderElement>",
         [](const RenderElementData& d) { EXPECT_EQ(d.denoiseAmount, 0.5f); }},
        {"<renderElement class='Noise' "
         "instanceName='n'><multiplier>3</multiplier><relative>false</relative></renderElement>",
         [](const RenderElementData& d) {
             EXPECT_EQ(d.multiplier, 3.f);
             EXPECT_FALSE(d.relative);
         }},
        // A code without options ignores the element's content.
        {"<renderElement class='Alpha' instanceName='alpha'><anything>1</anything>text</renderElement>",
         [](const RenderElementData& d) {
             // Compares with a default-built object, so the case keeps working if the defaults
             // change.
             const RenderElementData fresh;
             EXPECT_EQ(d.component, fresh.component);
             EXPECT_EQ(d.maxDistance, fresh.maxDistance);
             EXPECT_EQ(d.map, nullptr);
         }},
        {"<renderElement class='Texmap' instanceName='t'>1 0 0</renderElement>",
         [](const RenderElementData& d) {
             const auto* solid = dynamic_cast<const SolidMap*>(d.map.get());
             // A map of another type makes the cast null. The assertion leaves only this lambda,
             // so the loop still goes on to the next case.
             ASSERT_NE(solid, nullptr);
             EXPECT_EQ(solid->color(), Rgb(1, 0, 0));
         }},
    };
    for (const auto& c : cases) {
        const ElementRead r = readElements(c.xml);
        ASSERT_EQ(r.message, "") << c.xml;
        ASSERT_EQ(r.elements.size(), 1u) << c.xml;
        const RenderElementData& d = r.elements[0];
        String cls;
        // Parses the case text again to get the class as written, so the expected type need not be
        // repeated in the table.
        XmlReaderNode doc{String(c.xml)};
        doc.getFirstChild()->tryGetAttribute("class", cls);
        EXPECT_EQ(d.type, getRenderElementType(cls)) << c.xml;
        // The stored name is the table's spelling, not the one in the scene: class 'albedo' must
        // give the same className as 'Albedo'.
        EXPECT_EQ(d.className, getRenderElementClassName(*d.type)) << c.xml;
        c.check(d);
    }
}

TEST(RenderElement, Failures) {
    const std::string component = "Unknown render element component: ";
    struct Case {
        std::string xml;
        // The place must follow this text directly, so a message with extra words at its end fails
        // the comparison.
        std::string message; // the whole message before the place
        // Name of the element blamed: the child, such as componentName or mode, when its own text
        // is wrong, and renderElement when the child is missing.
        std::string element;
    };
    // Order of checks shows here: ZDepth without an instanceName also lacks its distances, yet the
    // name is reported. A rejected Components name appears in lower case and cut before the first
    // 'direct': opacityDirect leaves 'opacity', Diffuse stays 'diffuse', directdirect leaves
    // nothing. Velocity's mode does respect case, so 'world' is refused.
    const Case cases[] = {
        {"<renderElement/>", "Render element is missing its class value.", "renderElement"},
        {"<renderElement class='Glow'/>", "Invalid class 'Glow' of a render element", "renderElement"},
        {"<renderElement class='ZDepth'/>", "Render element instanceName not specified for element 'ZDepth'",
         "renderElement"},
        {"<renderElement class='Albedo' instanceName='a'>Volumetric</renderElement>", component + "Volumetric",
         "renderElement"},
        {"<renderElement class='Lighting' instanceName='a'>opacity</renderElement>", component + "opacity",
         "renderElement"},
        {"<renderElement class='Albedo' instanceName='a'></renderElement>", "Element 'renderElement' must hold a value",
         "renderElement"},
        {"<renderElement class='Components' "
         "instanceName='c'><componentName>directdirect</componentName></renderElement>",
         component, "componentName"},
        {"<renderElement class='Components' "
         "instanceName='c'><componentName>opacityDirect</componentName></renderElement>",
         component + "opacity", "componentName"},
        {"<renderElement class='Components' instanceName='c'><componentName>Diffuse</componentName></renderElement>",
         component + "diffuse", "componentName"},
        {"<renderElement class='Components' instanceName='c'/>",
         "Element 'renderElement' must have a child 'componentName'", "renderElement"},
        {"<renderElement class='Normals' instanceName='n'>\n  bump\n</renderElement>",
         "Invalid normal render element type: 'bump'. Must be either 'shading' or 'geometry'", "renderElement"},
        {"<renderElement class='Albedo' instanceName='a'>\n  Volumetric\n</renderElement>", component + "Volumetric",
         "renderElement"},
        {"<renderElement class='ZDepth' instanceName='z'><minimalT>0</minimalT></renderElement>",
         "Element 'renderElement' must have a child 'maximalT'", "renderElement"},
        {"<renderElement class='Id' instanceName='i'>Object</renderElement>",
         "Unknown value of id render element type('Object'). Allowed values are: 'Primitive', 'GeometryGroup', "
         "'Instance', "
         "'Material', 'SourceNode', ",
         "renderElement"},
        {"<renderElement class='Velocity' instanceName='v'><mode>world</mode></renderElement>",
         "Unknown value of velocity render element mode('world'). Allowed values are: 'World', 'Camera', ", "mode"},
        {"<renderElement class='Texmap' instanceName='t'></renderElement>", "Empty color/map node", "renderElement"},
        {"<renderElement class='Texmap' instanceName='t'>1 0</renderElement>",
         "Node can only have single or three floats in it", "renderElement"},
    };
    for (const auto& c : cases) {
        SceneRun run;
        const ElementRead r = readElements("<renderElement class='Alpha' instanceName='first'/>\n" + c.xml, run);
        EXPECT_TRUE(startsWith(r.message, c.message + " (XML Scene 'a.scn', element '" + c.element + "', line 4"))
            << c.xml << "\n-> " << r.message;
        // Elements before the failing one stay; the failing one is not added.
        ASSERT_EQ(r.elements.size(), 1u) << c.xml;
        // The count alone would not tell which element survived; the name shows it is the one
        // before the error.
        EXPECT_EQ(r.elements[0].instanceName, String("first"));
    }
}

// Two classes side by side, the second written in lower case, so position, class spelling and
// options are checked on separate entries.
TEST(RenderElement, AddedInDocumentOrder) {
    const ElementRead r = readElements(
        "<renderElement class='Alpha' instanceName='A'/><renderElement class='zdepth' instanceName='Depth'>"
        "<minimalT>0</minimalT><maximalT>10</maximalT></renderElement>");
    ASSERT_EQ(r.message, "");
    ASSERT_EQ(r.elements.size(), 2u);
    EXPECT_EQ(r.elements[0].instanceName, String("A"));
    EXPECT_EQ(r.elements[1].className, String("ZDepth"));
    EXPECT_EQ(r.elements[1].maxDistance, 10.f);
}
