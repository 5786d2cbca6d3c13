/*
 * Feeds small scene documents to the XML scene reader and checks what ends up in the scene, the
 * settings, the libraries and the log, or which error text comes out. A SceneRun holds the folder,
 * logger, settings and reading context of one read; its read call gives the error message, or an
 * empty string when the scene reads. Files that a scene refers to have to be written before that
 * call. Expected line numbers count from the opening scene tag, and expected node ids follow the
 * order in which names are first asked for.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "HalvetCore/CoreSettings.h"
#include "parsers/ConfReport.h"
#include "support/SceneFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using halvet_test::contains;
using halvet_test::SceneRun;
using halvet_test::startsWith;

namespace {

// A camera with all that the reader asks for. A scene without one is refused, so bodies that test
// something else include it too. It is a single line of text, which keeps the line numbers
// expected below easy to count.
const std::string CAMERA =
    "<camera class='perspective'><fov>45</fov><origin>0 0 5</origin><target>0 0 0</target><roll>0 1 0</roll></camera>";

std::string scene(const std::string& body) { return "<scene>\n" + body + "\n</scene>"; }

// Names get the numbers 1, 2, 3 in the order they are first asked for, and the scene stores them
// as pointer-like NodeIds. The cast turns such a number into the id to compare with.
NodeId id(std::uintptr_t n) { return reinterpret_cast<NodeId>(n); }

} // namespace

// Errors about the file as a whole carry its name but no element or line. A second root, or a root
// of another name, gets the text about the single root element, while an unclosed root and a
// document without elements count as not well formed.
TEST(ScnParserXml, FileLevelErrors) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"<scene>", "Fatal error in XML-Scene file: 'a.scn': Input XML is not well formed"},
        {"<scene/><scene/>",
         "Fatal error in XML-Scene file: 'a.scn': Input XML must contain a single root element called 'scene'"},
        {"<scenery>" + CAMERA + "</scenery>",
         "Fatal error in XML-Scene file: 'a.scn': Input XML must contain a single root element called 'scene'"},
        {"<?xml version='1.0'?><!-- no elements -->",
         "Fatal error in XML-Scene file: 'a.scn': Input XML is not well formed"},
    };
    for (const auto& c : cases) {
        SceneRun run;
        EXPECT_EQ(run.read(c.text), c.message) << c.text;
    }
    // The read call above takes the text of a scene, so an absent file needs a reader built by
    // hand over the run's folder. The path in the message is the relative one given here, not the
    // full path on disk.
    SceneRun run;
    auto vfs = makeSharedPtr<Io::DirectoryVfs>(Io::Path(run.dir.path));
    ScnParserXml reader(Io::Path("sub/missing.scn"), run.logger, vfs);
    try {
        reader.parse(&run.ctx);
        // Without this line the test would also pass if parse returned without throwing.
        ADD_FAILURE() << "a missing scene reads";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(),
                     "Fatal error in XML-Scene file: 'sub/missing.scn': File does not exist/is not accessible");
    }
}

TEST(ScnParserXml, ARefusedDocumentLogsWhyBeforeTheError) {
    // Too deep for the reader: the error is the one for any refused document, the reason a warning before it.
    std::string deep;
    // 3000 levels are well past the limit of 2000, and each tag is closed again, so depth is the
    // one reason to refuse this text.
    for (int i = 0; i < 3000; ++i) deep += "<a>";
    for (int i = 0; i < 3000; ++i) deep += "</a>";
    SceneRun run;
    EXPECT_EQ(run.read("<scene>" + deep + "</scene>"),
              "Fatal error in XML-Scene file: 'a.scn': Input XML is not well formed");
    EXPECT_NE(run.logger->allMessages().find(
                  "Warning in XML-Scene file: 'a.scn': elements nested more than 2000 levels deep (line 1)"),
              std::string::npos)
        << run.logger->allMessages();
}

// Each element's checks name the element and its line.
TEST(ScnParserXml, ValidatorFailures) {
    // The message is compared as a prefix because the reader adds the place in brackets after it.
    // The place is searched for anywhere in the text; an empty one is found in any string, so
    // those cases leave the element and line unchecked.
    struct Case {
        std::string body;
        std::string message; // prefix
        std::string place;   // part of the message
    };
    // Cases about other elements carry a camera so that a missing one cannot be the error
    // reported. Names of colour modes are case-sensitive: 'Realistic' is refused although
    // 'realistic' is allowed.
    const Case cases[] = {
        {"", "Element 'scene' must have a child 'camera'", "line 1"},
        {CAMERA + "\n" + CAMERA, "Element 'scene' can have at most 1 child 'camera'", "element 'camera', line 3"},
        {CAMERA + "<light/>", "Unexpected element 'light' in 'scene'", "element 'light', line 2"},
        {CAMERA + "<globalMedium/><globalMedium/>", "Element 'scene' can have at most 1 child 'globalMedium'",
         "line 2"},
        {CAMERA + "<confFile></confFile>", "Element 'confFile' must hold a value", "line 2"},
        {CAMERA + "\n<sun><dirUp>0 1 0</dirUp></sun>", "Element 'sun' must have a child 'dirTo'",
         "element 'sun', line 3"},
        {CAMERA + "<sun><dirTo>0 0 1</dirTo><dirTo>0 0 1</dirTo></sun>",
         "Element 'sun' can have at most 1 child 'dirTo'", ""},
        {CAMERA + "<sun a='1'><dirTo>0 0 1</dirTo></sun>", "Element 'sun' cannot have attributes", ""},
        {CAMERA + "<sun><dirTo>0 0 1</dirTo><size>2</size></sun>", "Unexpected element 'size' in 'sun'", ""},
        {CAMERA + "<sun><dirTo>0 0 1</dirTo>\n<colorMode>Realistic</colorMode></sun>",
         "Unknown value of color mode('Realistic'). Allowed values are: 'constantWhite', 'realistic', "
         "'realisticTextured', ",
         "element 'colorMode', line 3"},
        {CAMERA + "<sun><dirTo>0 0 "
                  "1</dirTo><includeExclude><included>a</included><excluded>b</excluded></includeExclude></sun>",
         "Must have either 'included' or 'excluded' nodes - but not both at the same time or neither.",
         "'includeExclude'"},
        {CAMERA + "<globalMedium></globalMedium>", "Element 'globalMedium' must have a child 'material'", ""},
    };
    for (const auto& c : cases) {
        SceneRun run;
        const std::string text = scene(c.body);
        const std::string msg = run.read(text, "dir/s.scn");
        EXPECT_TRUE(startsWith(msg, c.message)) << text << "\n-> " << msg;
        EXPECT_TRUE(contains(msg, "(XML Scene 'dir/s.scn'")) << msg;
        EXPECT_TRUE(contains(msg, c.place)) << msg;
    }
}

// These are the values a scene has when nothing sets them. The disabled sun already points along
// (0, 0, 1), the same direction the reader falls back to when a given one has no usable length.
TEST(ScnParserXml, OnlyACameraLeavesTheSceneUntouched) {
    SceneRun run;
    EXPECT_EQ(run.read(scene(CAMERA)), "");
    const SunData& sun = run.scene().getSun();
    EXPECT_FALSE(sun.enabled);
    EXPECT_EQ(sun.dirTo, Dir(0, 0, 1));
    EXPECT_TRUE(run.scene().environments().empty());
    EXPECT_FALSE(run.scene().globalMedium().has_value());
    EXPECT_TRUE(run.scene().renderSelected().empty());
}

TEST(ScnParserXml, SunRecord) {
    SceneRun run;
    // Naming this node before the read gives it number 1. The excluded list then mixes a known
    // name with a new one, and 'first' must come back as 1 instead of getting a fresh number.
    run.ctx.nodeNaming.getNodeName("first");
    const std::string text = scene(CAMERA + R"(
<sun>
  <dirTo>3 0 4</dirTo>
  <dirUp>0 2 0</dirUp>
  <colorMode>realisticTextured</colorMode>
  <colorMult>0.5 0.25 1</colorMult>
  <turbidity>4</turbidity>
  <sizeMult>2.5</sizeMult>
  <visibleDirect>False</visibleDirect>
  <visibleReflect>yes</visibleReflect>
  <visibleRefract>0</visibleRefract>
  <emitPhotons>FALSE</emitPhotons>
  <includeExclude><excluded>wall</excluded><excluded>first</excluded></includeExclude>
  <node>sunNode</node>
</sun>)");
    EXPECT_EQ(run.read(text), "");
    const SunData& sun = run.scene().getSun();
    EXPECT_TRUE(sun.enabled);
    EXPECT_EQ(sun.colorMode, SunParamsSharedWithSky::REALISTIC_TEXTURED);
    // Directions are scaled to unit length: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8), and
    // the up direction (0, 2, 0) becomes (0, 1, 0).
    EXPECT_FLOAT_EQ(sun.dirTo.x, 0.6f);
    EXPECT_FLOAT_EQ(sun.dirTo.z, 0.8f);
    EXPECT_EQ(sun.dirUp, Dir(0, 1, 0));
    EXPECT_EQ(sun.colorMult, Rgb(0.5f, 0.25f, 1.f));
    EXPECT_EQ(sun.turbidity, 4.f);
    EXPECT_EQ(sun.sizeMult, 2.5f);
    EXPECT_FALSE(sun.visibleDirect);
    EXPECT_TRUE(sun.visibleReflect); // "yes" does not read: the default stays
    EXPECT_FALSE(sun.visibleRefract);
    EXPECT_FALSE(sun.emitPhotons);
    EXPECT_FALSE(sun.includeExclude.included);
    // The node is named before the list is read.
    EXPECT_EQ(sun.node, id(2));
    // 'first' kept 1 and sunNode took 2, so wall, the one new name in the list, gets 3.
    EXPECT_EQ(sun.includeExclude.nodes, (std::set<NodeId>{id(1), id(3)}));
}

// Suns are not merged. What the second one leaves out goes back to its default instead of keeping
// the first one's value: turbidity returns from 9 to 2.5, the node to null and the node list to
// empty.
TEST(ScnParserXml, LaterSunReplacesEveryField) {
    SceneRun run;
    const std::string text = scene(CAMERA + R"(
<sun><dirTo>1 0 0</dirTo><colorMode>constantWhite</colorMode><turbidity>9</turbidity><node>a</node>
  <visibleDirect>false</visibleDirect><includeExclude><included>x</included></includeExclude></sun>
<sun><dirTo>0 0 2</dirTo></sun>)");
    EXPECT_EQ(run.read(text), "");
    const SunData& sun = run.scene().getSun();
    EXPECT_EQ(sun.dirTo, Dir(0, 0, 1));
    EXPECT_EQ(sun.colorMode, SunParamsSharedWithSky::REALISTIC);
    EXPECT_EQ(sun.turbidity, 2.5f);
    EXPECT_TRUE(sun.visibleDirect);
    EXPECT_EQ(sun.node, nullptr);
    EXPECT_TRUE(sun.includeExclude.nodes.empty());
    EXPECT_FALSE(sun.includeExclude.included);
}

// A direction of zero or infinite length cannot be scaled to unit length, so it falls back to (0,
// 0, 1) with a warning and the scene still reads. The two directions are handled apart: in the
// last case 'inf 0 0' falls back, while '0 -3 0' becomes (0, -1, 0), which makes one warning.
TEST(ScnParserXml, SunDirectionWithoutLengthKeepsTheDefault) {
    struct Case {
        const char* dirTo;
        const char* dirUp;
        Dir to, up;
        int warnings;
    };
    const Case cases[] = {
        {"0 0 0", "0 1 0", {0, 0, 1}, {0, 1, 0}, 1},
        {"2 0 0", "0 0 0", {1, 0, 0}, {0, 0, 1}, 1},
        {"0 0 0", "0 0 0", {0, 0, 1}, {0, 0, 1}, 2},
        {"inf 0 0", "0 -3 0", {0, 0, 1}, {0, -1, 0}, 1},
    };
    for (const auto& c : cases) {
        SceneRun run;
        const std::string text =
            scene(CAMERA + "\n<sun><dirTo>" + c.dirTo + "</dirTo><dirUp>" + c.dirUp + "</dirUp></sun>");
        EXPECT_EQ(run.read(text), "");
        const SunData& sun = run.scene().getSun();
        EXPECT_EQ(sun.dirTo, c.to) << c.dirTo;
        EXPECT_EQ(sun.dirUp, c.up) << c.dirUp;
        EXPECT_TRUE(std::isfinite(sun.dirTo.x) && std::isfinite(sun.dirUp.x));
        // An ASSERT, since messages[0] is read next and has to exist. Each case expects at least
        // one warning.
        ASSERT_EQ(int(run.logger->messages.size()), c.warnings) << c.dirTo << " / " << c.dirUp;
        EXPECT_TRUE(
            startsWith(run.logger->messages[0].text.toUtf8(), "Warning in XML-Scene file: 'a.scn': The sun's '"))
            << run.logger->allMessages();
        EXPECT_TRUE(contains(run.logger->allMessages(), "(line 3) has no length")) << run.logger->allMessages();
    }
}

TEST(ScnParserXml, ConfigurationFiles) {
    {
        // Files apply in document order; a line the parser warns about is logged as an error and reading goes on.
        SceneRun run;
        // The value -5 is refused, so 3 stands until b.conf sets 7. Had reading stopped at the bad
        // line, or had b.conf been applied first, the result would be 3.
        run.write("conf/a.conf", "progressive.passLimit = 3\nprogressive.passLimit = -5\n");
        run.write("b.conf", "progressive.passLimit = 7\n");
        EXPECT_EQ(run.read(scene("<confFile>conf/a.conf</confFile><confFile>b.conf</confFile>" + CAMERA)), "");
        EXPECT_EQ(run.settings->get(CoreSetting::PASS_LIMIT).getInt(), 7);
        ASSERT_EQ(run.logger->errors.size(), 1u);
        EXPECT_TRUE(contains(run.logger->errors[0].text.toUtf8(), "progressive.passLimit"))
            << run.logger->errors[0].text;
        // The same code that reportConfParseError puts into its record in the test below.
        EXPECT_EQ(run.logger->errors[0].code, -2);
    }
    // Unlike a bad line, a configuration file that cannot be opened ends the read with an error.
    SceneRun run;
    const std::string msg = run.read(scene("<confFile>missing.conf</confFile>" + CAMERA));
    EXPECT_TRUE(contains(msg, "missing.conf")) << msg;
    EXPECT_FALSE(contains(msg, "XML Scene")) << msg; // the file system's own message
}

TEST(ReportConfParseError, OneErrorRecordWithTheHelpLink) {
    halvet_test::RecordingLogger logger;
    reportConfParseError("Unknown setting 'x'", logger);
    ASSERT_EQ(logger.errors.size(), 1u);
    EXPECT_EQ(logger.errors[0].text, String("Unknown setting 'x'"));
    EXPECT_EQ(logger.errors[0].kind, 1);
    EXPECT_EQ(logger.errors[0].code, -2);
    EXPECT_EQ(logger.errors[0].helpLink, Core::getHelpLink(-2));
    EXPECT_FALSE(logger.errors[0].userCallback);
    // The logger keeps errors and messages in separate lists, and one report must not appear in
    // both.
    EXPECT_TRUE(logger.messages.empty());
}

// An environment without an index, or with one that is not a number, gets index 0. Entries with
// equal indices are all kept, so the second one with index 2 does not replace the first.
TEST(ScnParserXml, EnvironmentsInDocumentOrder) {
    SceneRun run;
    EXPECT_EQ(run.read(scene(CAMERA +
                             "<environment>0.5</environment><environment index='2'>1 0 0</environment>"
                             "<environment index='x'>0 0 1</environment><environment index='2'>0 1 0</environment>")),
              "");
    const auto& envs = run.scene().environments();
    ASSERT_EQ(envs.size(), 4u);
    const int indices[] = {0, 2, 0, 2};
    const Rgb colors[] = {Rgb(0.5f), Rgb(1, 0, 0), Rgb(0, 0, 1), Rgb(0, 1, 0)};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(envs[i].index, indices[i]);
        EXPECT_EQ(envs[i].value.color, colors[i]);
        EXPECT_FALSE(envs[i].value.hasMap());
    }
    // An index does not make up for missing content: an element without a colour or a map ends the
    // read.
    SceneRun empty;
    const std::string msg = empty.read(scene(CAMERA + "<environment index='1'></environment>"));
    EXPECT_TRUE(startsWith(msg, "Empty color/map node (XML Scene 'a.scn', element 'environment', line 2")) << msg;
}

TEST(ScnParserXml, RenderSelection) {
    SceneRun run;
    // teapot already has number 1 when the scene is read, so box gets 2 although it is listed
    // first.
    run.ctx.nodeNaming.getNodeName("teapot");
    EXPECT_EQ(run.read(scene(CAMERA +
                             "<renderSelected><included>box</included><included>teapot</included></renderSelected>")),
              "");
    // A selection without attributes is stored under key 0. The check comes first because at(0)
    // throws when that key is absent.
    ASSERT_EQ(run.scene().renderSelected().count(0), 1u);
    const ExcludedNodes& selected = run.scene().renderSelected().at(0);
    EXPECT_TRUE(selected.included);
    EXPECT_EQ(selected.nodes, (std::set<NodeId>{id(1), id(2)}));

    // An empty selection is refused, not taken to mean that nothing or everything is selected.
    SceneRun neither;
    const std::string msg = neither.read(scene(CAMERA + "<renderSelected/>"));
    EXPECT_TRUE(startsWith(msg, "Must have either 'included' or 'excluded' nodes")) << msg;
}

// An error raised while a library is read keeps the library reader's own prefix and path. The
// scene reader adds neither its own name nor the line of the mtlLib element.
TEST(ScnParserXml, MaterialLibrariesAreReadThroughTheirReader) {
    SceneRun run;
    const std::string msg = run.read(scene("<mtlLib>libs/missing.xml</mtlLib>" + CAMERA));
    EXPECT_EQ(msg, "Fatal error in mtl-XML file: 'libs/missing.xml': File does not exist/is not accessible");
}

// The elements are read in a fixed order whatever their document order: configuration files, material
// libraries, environments, suns, the global medium, the camera, render elements, geometry, the render
// selection. A failing camera leaves what was written before it and nothing of what comes after.
TEST(ScnParserXml, FixedOrderAndWhatAFailureLeaves) {
    const std::string library =
        "<mtlLib><mapDefinition name='sky'><map class='raySwitcher'><base>0.25</base></map></mapDefinition>"
        "<materialDefinition name='fog'><material class='native'/></materialDefinition></mtlLib>";
    // The elements stand in the reverse of the reading order, from the render selection down to
    // the configuration file. A reader that followed the document would meet the references to fog
    // and sky before the library that defines them.
    const auto sceneWithCamera = [](const std::string& camera) {
        return scene("<renderSelected><included>box</included></renderSelected>\n"
                     "<renderElement class='Alpha' instanceName='A'/>\n" +
                     camera +
                     "\n<globalMedium><material class='reference'>fog</material></globalMedium>\n"
                     "<sun><dirTo>0 2 0</dirTo></sun>\n"
                     "<environment><map class='reference'>sky</map></environment>\n"
                     "<mtlLib>lib.xml</mtlLib>\n"
                     "<confFile>a.conf</confFile>");
    };
    struct Case {
        std::string camera;
        std::string message; // prefix; "" when the scene reads
    };
    // The second camera has a field of view but no target or roll. It is well-formed XML, so the
    // failure comes when the camera is read, after the elements that precede it in the fixed
    // order.
    const Case cases[] = {
        {CAMERA, ""},
        {"<camera class='perspective'><fov>45</fov></camera>", "Invalid/missing camera target or roll definition"},
    };
    for (const auto& c : cases) {
        SceneRun run;
        run.write("lib.xml", library);
        run.write("a.conf", "progressive.passLimit = 5\n");
        // A copy, not a reference: it must still hold the starting camera after the read has
        // changed the scene.
        const CameraData before = run.scene().getCamera();
        const std::string msg = run.read(sceneWithCamera(c.camera));
        EXPECT_TRUE(c.message.empty() ? msg.empty() : startsWith(msg, c.message)) << msg;
        const bool read = c.message.empty();

        // Before the camera.
        EXPECT_EQ(run.settings->get(CoreSetting::PASS_LIMIT).getInt(), 5);
        const ColorOrMap* sky = run.ctx.mapLibrary.find("sky");
        ASSERT_NE(sky, nullptr);
        ASSERT_EQ(run.scene().environments().size(), 1u);
        // Equal pointers show that a reference shares the library's map instead of making another
        // one.
        EXPECT_EQ(run.scene().environments()[0].value.map.get(), sky->map.get());
        EXPECT_TRUE(run.scene().getSun().enabled);
        EXPECT_EQ(run.scene().getSun().dirTo, Dir(0, 1, 0));
        ASSERT_TRUE(run.scene().globalMedium().has_value());
        EXPECT_EQ(run.scene().globalMedium()->material.get(), run.ctx.materialLibrary.find("fog")->material.get());

        // The camera and after it.
        EXPECT_EQ(run.scene().getCamera() == before, !read);
        EXPECT_EQ(run.core().frameBuffer().renderElements().size(), read ? 1u : 0u);
        // The selection's box is the one node this scene names. The name asked for next therefore
        // gets 2 after a full read and 1 after a failed one.
        EXPECT_EQ(run.scene().renderSelected().size(), read ? 1u : 0u);
        // The selection names its node only when the reading gets that far.
        EXPECT_EQ(run.ctx.nodeNaming.getNodeName("other"), read ? 2u : 1u);
    }
}

// A pack file is the scene's file system: its configuration files are read from inside it; an absolute
// path is opened as it is.
TEST(ScnParserXml, ConfigurationFilesInsideAPackFile) {
    SceneRun run;
    // The folder outside is neither zipped nor removed below, so its file can be reached on disk
    // but not in the pack.
    const std::string outside = (run.dir / "outside" / "b.conf").string();
    run.write("outside/b.conf", "system.threads = 3\n");
    run.write("export.scn", scene("<confFile>conf/a.conf</confFile><confFile>" + outside + "</confFile>" + CAMERA));
    run.write("conf/a.conf", "progressive.passLimit = 9\nprogressive.passLimit = x\n");
    // Changing into the folder first gives the entries relative names such as conf/a.conf, the
    // form in which the scene asks for them. This needs a zip command on the machine.
    ASSERT_EQ(std::system(("cd '" + run.dir.path.string() + "' && zip -q -r pack.zip export.scn conf").c_str()), 0);
    // With the loose copies gone, the scene and the value 9 can come from the pack alone.
    for (const char* gone : {"export.scn", "conf"}) std::filesystem::remove_all(run.dir / gone);
    const auto vfs = makeSharedPtr<Io::PackFileVfs>(Io::Path(run.dir / "pack.zip"));
    ScnParserXml reader(Io::Path("export.scn"), run.logger, vfs);
    reader.parse(&run.ctx);
    EXPECT_EQ(run.settings->get(CoreSetting::PASS_LIMIT).getInt(), 9);
    EXPECT_EQ(run.settings->get(CoreSetting::THREADS).getInt(), 3);
    ASSERT_EQ(run.logger->errors.size(), 1u);
    EXPECT_TRUE(startsWith(run.logger->errors[0].text.toUtf8(), "Configuration file 'conf/a.conf' (line 2): "))
        << run.logger->errors[0].text;

    // The same absolute path from a scene in a directory.
    SceneRun plain;
    // The scene lies in sub, and the absolute path must not be joined to that folder.
    EXPECT_EQ(plain.read(scene("<confFile>" + outside + "</confFile>" + CAMERA), "sub/a.scn"), "");
    EXPECT_EQ(plain.settings->get(CoreSetting::THREADS).getInt(), 3);
}
