/*
 * Drives the reading of a whole scene file: the text is parsed to XML, its top level validated,
 * and each section passed to its own method in a fixed order. Results go into the core and the
 * libraries reached through mContext, which is set before anything else because the section
 * methods depend on it. Materials and maps inside the scene are left to a MtlParserXml that shares
 * those libraries and the node naming. Structural errors stop the run, while some bad values are
 * only reported.
 */
#include "parsers/ScnParserXml.h"

#include <cmath>

#include "Brivel/Exception.h"
#include "Brivel/TextStream.h"
#include "Context.h"
#include "HalvetCore/Conf.h"
#include "HalvetCore/Scene.h"
#include "parsers/ConfReport.h"
#include "parsers/MtlParserXml.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

using namespace XmlKind;

namespace {

// Exactly one camera is required, and parse relies on that when it dereferences the camera child
// without a test.
const Stack<AllowedChild> SCENE_CHILDREN = {
    {"confFile", 0, XML_UNBOUNDED, TEXT_PRESENT | TEXT},
    {"mtlLib", 0, XML_UNBOUNDED, TEXT_PRESENT | TEXT},
    {"sun", 0, XML_UNBOUNDED, CHILDREN},
    {"environment", 0, XML_UNBOUNDED, 0},
    {"globalMedium", 0, 1, 0},
    {"camera", 1, 1, CHILDREN},
    {"geometryGroup", 0, XML_UNBOUNDED, CHILDREN},
    {"renderElement", 0, XML_UNBOUNDED, 0},
    {"renderSelected", 0, 1, CHILDREN},
};

// Only dirTo is required; for any other absent child, parseSun keeps the default.
const Stack<AllowedChild> SUN_CHILDREN = {
    {"dirTo", 1, 1, TEXT_PRESENT | DIRECTION},
    {"dirUp", 0, 1, TEXT_PRESENT | DIRECTION},
    {"colorMode", 0, 1, TEXT_PRESENT | TEXT},
    {"colorMult", 0, 1, TEXT_PRESENT | COLOR},
    {"turbidity", 0, 1, TEXT_PRESENT | FLOAT},
    {"sizeMult", 0, 1, TEXT_PRESENT | FLOAT},
    {"visibleDirect", 0, 1, TEXT_PRESENT | BOOLEAN},
    {"visibleReflect", 0, 1, TEXT_PRESENT | BOOLEAN},
    {"visibleRefract", 0, 1, TEXT_PRESENT | BOOLEAN},
    {"emitPhotons", 0, 1, TEXT_PRESENT | BOOLEAN},
    {"includeExclude", 0, 1, CHILDREN},
    {"node", 0, 1, TEXT_PRESENT | TEXT},
};

} // namespace

template <> struct EnumDef<SunParamsSharedWithSky::ColorMode> {
    static constexpr EnumItem mData[] = {{0, "constantWhite"}, {1, "realistic"}, {2, "realisticTextured"}};
};

ScnParserXml::ScnParserXml(const Io::Path& file, SharedPtr<ILogger> logger,
                           const SharedPtr<Io::VirtualFileSystem>& fileSystem)
    : IParser("XML-Scene", file, std::move(logger), fileSystem) {}

void ScnParserXml::parse(Context* ctx) {
    mContext = ctx;
    const String text = readWholeFile();
    XmlReaderNode doc(text);
    // An empty document covers unreadable XML as well. The parser's own message, if there is one,
    // is reported first, since the fatal error carries no detail.
    if (doc.isEmpty()) {
        if (!doc.parseError().empty()) generalError(false, doc.parseError());
        fatalError("Input XML is not well formed");
    }
    // With one child that is named scene, the first child taken below must be that element.
    if (doc.getNumChildren() != 1 || !doc.getChild("scene"))
        fatalError("Input XML must contain a single root element called 'scene'");
    const XmlReaderNode& scene = *doc.getFirstChild();

    XmlValidator validator("XML Scene", filePath);
    validator.validateChildren(scene, SCENE_CHILDREN);
    validator.validateNode(scene, CHILDREN | NO_ATTRIBUTES);

    // The order matters: settings come first, then the material libraries, because the readers
    // used for later sections are given the same map and material libraries.
    for (const auto* e : scene.getAllChildren("confFile")) parseConfFile(*e);
    for (const auto* e : scene.getAllChildren("mtlLib")) parseMtlLib(validator, *e);
    for (const auto* e : scene.getAllChildren("environment")) parseEnvironment(validator, *e);
    for (const auto* e : scene.getAllChildren("sun")) parseSun(validator, *e);
    if (const auto* e = scene.getChild("globalMedium")) parseGlobalMedium(validator, *e);
    parseCamera(validator, *scene.getChild("camera"));
    for (const auto* e : scene.getAllChildren("renderElement")) parseRenderElement(validator, *e);
    parseGeometryGroups(validator, scene);
    if (const auto* e = scene.getChild("renderSelected")) {
        // Names are resolved through the shared naming, so a node that geometry has already named
        // gets the same identity here.
        const ExcludedNodes selected = parseExcludeList(validator, *e, mContext->nodeNaming);
        mContext->core->getScene()->setRenderSelected(selected, 0);
    }
}

void ScnParserXml::parseConfFile(const XmlReaderNode& element) {
    String path;
    tryGetValue<String>(&element, path);
    const Io::Path file(path);
    // A file that cannot be opened ends the run with the file system's message.
    auto stream = vfs->open(file);
    Io::TextInputStream text(stream, file);
    IRenderingCore* core = mContext->core.get();
    // Every confFile writes into the same settings of the core, in document order. Messages about
    // its contents go to the core's logger and not to the one this parser holds.
    Conf::parse(
        text, *core->getSettings(),
        [core](const String& message) { reportConfParseError(message, *core->getLogger()); }, Conf::SecondCallback());
}

void ScnParserXml::parseMtlLib(const XmlValidator&, const XmlReaderNode& element) {
    String path;
    tryGetValue<String>(&element, path);
    // The reader gets the context's naming and libraries, so what the separate file defines
    // becomes available to the rest of the scene.
    MtlParserXml reader(Io::Path(path), logger, mContext->nodeNaming, mContext->mapLibrary, mContext->materialLibrary,
                        vfs);
    reader.parseFile(mContext);
}

// A new reader for materials and maps written inside the scene file itself, hence the scene's own
// path. It is returned by value, and what outlives it is kept in the context's shared libraries.
MtlParserXml ScnParserXml::sceneMaterialReader() const {
    return MtlParserXml(filePath, logger, mContext->nodeNaming, mContext->mapLibrary, mContext->materialLibrary, vfs);
}

void ScnParserXml::parseEnvironment(const XmlValidator& validator, const XmlReaderNode& element) {
    int index = 0;
    String indexText;
    // A missing index means 0. One that does not read is set back to 0 explicitly, because the
    // failed read may have changed it.
    if (element.tryGetAttribute("index", indexText) && !fromStr<int>(indexText, index)) index = 0;
    MtlParserXml reader = sceneMaterialReader();
    const ColorOrMap value = reader.parseMap(validator, element, makeSharedPtr<UvMapper>());
    mContext->core->getScene()->setEnvironment(value, index);
}

void ScnParserXml::parseSun(const XmlValidator& validator, const XmlReaderNode& element) {
    validator.validateChildren(element, SUN_CHILDREN);
    validator.validateNode(element, CHILDREN | NO_ATTRIBUTES);

    // Starts from the defaults and not from the scene's sun, so with several sun elements the last
    // one counts and nothing carries over from those before.
    SunData sun = SunData();
    // A direction of no length keeps the default instead of dividing by zero.
    const auto readDirection = [&](const char* name, Dir& target) {
        const Dir fallback = target;
        const XmlReaderNode* child = element.getChild(name);
        tryGetValue<Dir>(child, target);
        const float len = std::sqrt(target.x * target.x + target.y * target.y + target.z * target.z);
        // A direction 0 0 2 has length 2 and becomes 0 0 1. The test also turns down infinite and
        // undefined lengths, which scaling could not repair. An absent dirUp leaves the default in
        // the target, and that passes through the same scaling.
        if (len > 0 && std::isfinite(len)) {
            target *= 1.f / len;
            return;
        }
        target = fallback;
        generalError(false, String("The sun's '") + name + "' (line " + String::number((long long)child->getLine()) +
                                ") has no length; the default direction 0 0 1 is used");
    };
    readDirection("dirTo", sun.dirTo);
    readDirection("dirUp", sun.dirUp);
    if (const auto* mode = element.getChild("colorMode"))
        sun.colorMode = loadEnum<SunParamsSharedWithSky::ColorMode>(*mode, validator, "color mode");
    tryGetValue<Rgb>(element.getChild("colorMult"), sun.colorMult);
    tryGetValue<float>(element.getChild("turbidity"), sun.turbidity);
    tryGetValue<float>(element.getChild("sizeMult"), sun.sizeMult);
    tryGetValue<bool>(element.getChild("visibleDirect"), sun.visibleDirect);
    tryGetValue<bool>(element.getChild("visibleReflect"), sun.visibleReflect);
    tryGetValue<bool>(element.getChild("visibleRefract"), sun.visibleRefract);
    tryGetValue<bool>(element.getChild("emitPhotons"), sun.emitPhotons);
    String node;
    // The identity is set only when a node is given, so no name is registered for a sun without
    // one.
    if (tryGetValue<String>(element.getChild("node"), node)) sun.node = mContext->nodeNaming.getNodeId(node);
    if (const auto* list = element.getChild("includeExclude"))
        sun.includeExclude = parseExcludeList(validator, *list, mContext->nodeNaming);

    sun.enabled = true;
    // The scene's sun is replaced as a whole, and only after every child has been read.
    mContext->core->getScene()->getSun() = sun;
}

void ScnParserXml::parseGlobalMedium(const XmlValidator& validator, const XmlReaderNode& element) {
    validator.validateChildren(element, {{"material", 1, 1, 0}});
    validator.validateNode(element, CHILDREN | NO_ATTRIBUTES);
    MtlParserXml reader = sceneMaterialReader();
    // Validation has just made sure that there is exactly one material child, so the pointer
    // passed on is not null.
    const StandaloneMaterial medium = reader.parseMaterial(validator, element.getChild("material"));
    mContext->core->getScene()->setGlobalMedium(medium);
}

} // namespace Brivel::Halvet
