/*
 * Reads an XML library of maps and materials and adds each definition to the library of its kind
 * under a normalised name. Maps come first, then materials, and a reference finds only entries
 * added before it. parseMap opens a nesting level and leaves the reading to parseMapValue, which
 * picks a row of MAP_CLASSES; the factories get the reader, so that a map can have its own inputs
 * parsed the same way. mNestingDepth and mLevels are shared by the whole recursion. Image textures
 * are queued during the reading and loaded at its end.
 */
#include "parsers/MtlParserXml.h"

#include "Brivel/Exception.h"
#include "HalvetCore/MtlData.h"
#include "HalvetCore/RaySwitcherMap.h"
#include "maps/ChannelMap.h"
#include "maps/CheckerMap.h"
#include "maps/ColorCorrectMap.h"
#include "maps/CurveMap.h"
#include "maps/DataMap.h"
#include "maps/FalloffMap.h"
#include "maps/FresnelMap.h"
#include "maps/FrontBackMap.h"
#include "maps/GradientMap.h"
#include "maps/HairStrandMaps.h"
#include "maps/InterpolationMap.h"
#include "maps/MixMap.h"
#include "maps/MultiMap.h"
#include "maps/NoiseMap.h"
#include "maps/NormalMap.h"
#include "maps/ProbeMaps.h"
#include "maps/SkyMap.h"
#include "maps/TextureMap.h"
#include "maps/ToneMap.h"
#include "maps/UvwRandomizerMap.h"
#include "maps/WireMap.h"
#include "maps/UvMapperReader.h"

namespace Brivel::Halvet {

namespace {

using namespace XmlKind;

// Reference, Solid and RaySwitcher are handled by parseMapValue itself and have no factory; Built
// goes through the factory of its row.
enum class MapClassKind { Reference, Solid, RaySwitcher, Built };

// One row of MAP_CLASSES. The keyword is compared without regard to case, so two keywords must
// differ in more than case for the later row to be reachable.
struct MapClass {
    const char* keyword;
    MapClassKind kind;
    /// Null for a class whose map is not built yet.
    MapFactory factory;
};

/// The factory of a map class built from (validator, map element, reader, mapper in force).
template <class M> SharedPtr<IMap> buildMap(MtlParserXml& reader, const XmlValidator& validator,
                                            const XmlReaderNode& node, const SharedPtr<UvMapper>& mapper) {
    return makeSharedPtr<M>(validator, node, reader, mapper);
}

/// The factory of a map class built from (validator, map element, mapper in force).
template <class M> SharedPtr<IMap> buildMappedMap(MtlParserXml&, const XmlValidator& validator,
                                                  const XmlReaderNode& node, const SharedPtr<UvMapper>& mapper) {
    return makeSharedPtr<M>(validator, node, mapper);
}

/// The factory of a map class built from (validator, map element) alone.
template <class M> SharedPtr<IMap> buildUnmappedMap(MtlParserXml&, const XmlValidator& validator,
                                                    const XmlReaderNode& node, const SharedPtr<UvMapper>&) {
    // parseMapValue still reads a uvMap child of such a map, but the mapper it yields is not
    // handed on here.
    return makeSharedPtr<M>(validator, node);
}

/// Map classes by their `class` keyword, tested in this order.
const MapClass MAP_CLASSES[] = {
    {"reference", MapClassKind::Reference, nullptr},
    {"solid", MapClassKind::Solid, nullptr},
    {"texture", MapClassKind::Built, &TextureMap::create},
    {"toneMap", MapClassKind::Built, &buildMap<ToneMap>},
    {"colorCorrectMap", MapClassKind::Built, &ColorCorrectMap::create},
    {"curve", MapClassKind::Built, &buildMap<CurveMap>},
    {"interpolation", MapClassKind::Built, &buildMap<InterpolationMap>},
    {"mix", MapClassKind::Built, &buildMap<MixMap>},
    {"select", MapClassKind::Built, &buildMap<MultiMap>},
    {"multi", MapClassKind::Built, &buildMap<MultiMap>},
    {"frontBack", MapClassKind::Built, &buildMap<FrontBackMap>},
    {"raySwitcher", MapClassKind::RaySwitcher, nullptr},
    {"fresnel", MapClassKind::Built, &buildMap<FresnelMap>},
    {"channel", MapClassKind::Built, &buildMap<ChannelMap>},
    {"data", MapClassKind::Built, &buildMappedMap<DataMap>},
    {"gradient", MapClassKind::Built, &buildMappedMap<GradientMap>},
    {"falloff", MapClassKind::Built, &buildUnmappedMap<FalloffMap>},
    {"roundEdges", MapClassKind::Built, &buildMap<RoundEdgesMap>},
    {"ao", MapClassKind::Built, &buildMap<AoMap>},
    {"sky", MapClassKind::Built, &buildUnmappedMap<SkyMap>},
    {"noise", MapClassKind::Built, &buildMappedMap<NoiseMap>},
    {"wire", MapClassKind::Built, &buildMap<WireMap>},
    {"checker", MapClassKind::Built, &buildMappedMap<CheckerMap>},
    {"normal", MapClassKind::Built, &buildMap<NormalMap>},
    {"uvwRandomizer", MapClassKind::Built, &buildMap<UvwRandomizerMap>},
    {"hairStrand", MapClassKind::Built, &HairFurStrandMap::create},
    {"hairStrandColor", MapClassKind::Built, &HairFurStrandColorMap::create},
};

/// Reads a text as three numbers, else as one number giving a grey.
bool readColor(const XmlReaderNode& node, Rgb& out) {
    // Three numbers are tried first, then one: "0.5" gives (0.5, 0.5, 0.5). When neither reads,
    // out is left untouched, so a caller keeps the value it started with.
    Rgb c;
    if (tryGetValue(&node, c)) {
        out = Rgb(c.x, c.y, c.z);
        return true;
    }
    float v = 0.f;
    if (tryGetValue(&node, v)) {
        out = Rgb(v, v, v);
        return true;
    }
    return false;
}

/// Where a failure has no element of its own.
const XmlReaderNode& noElement() {
    // Static, so that the reference stays valid after the return.
    static const XmlReaderNode none;
    return none;
}

/// Sets a flag for the life of the object.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : mFlag(flag) { mFlag = true; }
    // Clears the flag instead of restoring an earlier value, so scopes on the same flag must not
    // be nested: the inner one would end the outer one's effect.
    ~FlagScope() { mFlag = false; }
    // A copy would clear the flag at its own end, while the first object still needs it set.
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& mFlag;
};

} // namespace

// Counts one more level of maps and materials together and opens a fresh entry in mLevels for it.
// The limit is tested before anything changes, because the destructor does not run for an object
// whose constructor fails, and the counter would then stay raised. At a depth of MAX_NESTING_DEPTH
// - 1 one more level is accepted; the next one fails.
MtlParserXml::NestingGuard::NestingGuard(MtlParserXml& reader, const XmlValidator& validator, const XmlReaderNode& node)
    : mReader(reader) {
    if (mReader.mNestingDepth >= MAX_NESTING_DEPTH)
        validator.fail(node, "Maps and materials are nested too deeply (more than " +
                                 String::number((long long)MAX_NESTING_DEPTH) + " levels)");
    ++mReader.mNestingDepth;
    mReader.mLevels.push_back({});
}

MtlParserXml::MtlParserXml(const Io::Path& file, SharedPtr<ILogger> logger_, NodeNaming& nodeNaming_,
                           ResourceLibrary<ColorOrMap>& mapLibrary_,
                           ResourceLibrary<StandaloneMaterial>& materialLibrary_,
                           const SharedPtr<Io::VirtualFileSystem>& vfs_)
    : IParser("mtl-XML", file, std::move(logger_), vfs_), mapLibrary(mapLibrary_), materialLibrary(materialLibrary_),
      nodeNaming(nodeNaming_) {}

MtlParserXml::~MtlParserXml() = default;

void MtlParserXml::parseFile(Context* context_) {
    context = context_;
    const String text = readWholeFile();
    parseLibrary(text);
}

void MtlParserXml::parseLibrary(const String& text) {
    // While this flag is set, addImageTextureLoadRequest queues its textures instead of loading
    // them on the spot. The scope clears it on a failure too.
    FlagScope deferring(deferTextureLoading);
    const XmlReaderNode document(text);
    if (document.isEmpty()) {
        // The XML reader's own message, when it has one, goes ahead of the general one.
        if (!document.parseError().empty()) generalError(false, document.parseError());
        generalError(true, "Input XML is not well formed");
    }
    const XmlReaderNode* root = document.getFirstChild();
    // Exactly one child, and a child called mtlLib, together mean that root is that element. The
    // dereferences of root below depend on this test.
    if (document.getNumChildren() != 1 || !document.getChild("mtlLib"))
        generalError(true, "Input XML must contain a single root element called 'mtlLib'");

    const XmlValidator validator("XML mtl lib", filePath);
    validator.validateNode(*root, NO_ATTRIBUTES | CHILDREN);
    validator.validateChildren(*root,
                               {{"mapDefinition", 0, XML_UNBOUNDED, 0}, {"materialDefinition", 0, XML_UNBOUNDED, 0}});
    // The default mapper for all map definitions; a map with a uvMap child uses its own instead.
    const auto uvMapper = makeSharedPtr<UvMapper>();

    for (const XmlReaderNode* definition : root->getAllChildren("mapDefinition")) {
        // The map child is optional, as a definition may be a plain constant written as text.
        validator.validateChildren(*definition, {{"map", 0, 1, 0}});
        validator.validateAttributes(*definition, {{"name", REQUIRED | TEXT}});
        String name;
        definition->tryGetAttribute("name", name);
        // References put their text through the same conversion before the lookup, so both sides
        // must keep using it. Two names that differ only in what it removes count as duplicates.
        name = name.toIdentifier();
        if (mapLibrary.contains(name))
            validator.fail(*definition, "The scene contains duplicate map names. Attempting to redefine map: " + name);
        // Used by parseMap to name the definition in a depth failure. It is cleared afterwards so
        // that a map inside a material is not blamed on the last map definition.
        mDefinitionName = name;
        // The map is parsed before it is added, so a definition that refers to itself or to a
        // later one fails as undefined, and no cycle of maps can arise.
        mapLibrary.add(name, parseMap(validator, *definition, uvMapper));
        mDefinitionName = String();
    }

    for (const XmlReaderNode* definition : root->getAllChildren("materialDefinition")) {
        validator.validateNode(*definition, CHILDREN);
        validator.validateChildren(*definition, {{"material", 1, 1, 0}});
        validator.validateAttributes(*definition, {{"name", REQUIRED | TEXT}});
        String name;
        definition->tryGetAttribute("name", name);
        name = name.toIdentifier();
        if (name.empty())
            generalError(true, "Attempting to define material with invalid (empty or completely non-ASCII) name: '" +
                                   name + "'");
        if (materialLibrary.contains(name))
            generalError(true, "The scene contains duplicate material names. Attempting to redefine material: " + name);
        // Added only after parsing, as with maps, so a material cannot refer to itself. The
        // validation above ensures that the material child exists.
        materialLibrary.add(name, parseMaterial(validator, definition->getChild("material")));
    }

    // Runs after all definitions, when requests for the same path have been gathered into one.
    // Until then the queued shaders have not been configured with their image.
    loadQueuedTextures();
}

// Gets the value from parseMapValue and works out how deep its chain of maps is. A constant counts
// 0, a map without map inputs 1, and any other map one more than its deepest input: a mix of a
// texture and a reference to a map of depth 3 gets 1 + 3 = 4.
ColorOrMap MtlParserXml::parseMap(const XmlValidator& validator, const XmlReaderNode& node,
                                  SharedPtr<UvMapper> uvMapper) {
    int depth = 0;
    ColorOrMap value;
    {
        // The inner block ends this level before the depth is passed up, so that mLevels.back()
        // further down is the enclosing level and not this one.
        const NestingGuard nesting(*this, validator, node);
        value = parseMapValue(validator, node, std::move(uvMapper));
        if (value.map) {
            // A map is as deep as the chain of maps below it, whether they were nested or referenced: an
            // evaluation goes down the whole chain.
            const Level& level = mLevels.back();
            // A reference yields the very map stored in the library and adds no link to the chain,
            // so its depth is taken over unchanged and not set again on the shared object.
            depth = level.referenced ? level.referenced : 1 + level.deepestChild;
            if (!level.referenced) value.map->setNestingDepth(depth);
        }
    }
    // NestingGuard sees only elements nested in each other. Definitions that each wrap a reference
    // to the one before stay shallow as elements, yet the tenth has a chain of 10 maps; this test
    // catches such chains.
    if (depth > MAX_NESTING_DEPTH)
        validator.fail(
            node, "Maps are nested too deeply in " +
                      (mDefinitionName.empty() ? String("this element") : "map definition '" + mDefinitionName + "'") +
                      " (" + String::number((long long)depth) + " levels, more than " +
                      String::number((long long)MAX_NESTING_DEPTH) + ")");
    // The list is empty when the call came straight from a map definition, as there is no level
    // above to inform.
    if (!mLevels.empty()) mLevels.back().deepestChild = std::max(mLevels.back().deepestChild, depth);
    return value;
}

// Text alone gives a constant, a map child alone gives the map with a black constant, and both
// together give the map with that constant. An element with neither fails. It must be called
// through parseMap, whose level it writes to.
ColorOrMap MtlParserXml::parseMapValue(const XmlValidator& validator, const XmlReaderNode& node,
                                       SharedPtr<UvMapper> uvMapper) {
    validator.validateChildren(node, {{"map", 0, 1, 0}});

    Rgb constant(0, 0, 0);
    const bool hasConstant = readColor(node, constant);
    // Blank text is accepted here, since the white space around a map child is not a value.
    if (!hasConstant && !node.getValue().trim().empty())
        validator.fail(node, "Node can only have single or three floats in it");

    const XmlReaderNode* mapNode = node.getChild("map");
    if (!mapNode) {
        if (!hasConstant) validator.fail(node, "Empty color/map node");
        return ColorOrMap(constant);
    }
    String className;
    if (!mapNode->tryGetAttribute("class", className))
        validator.fail(*mapNode, "XML map definition is missing a class");

    // Replacing this local pointer affects only the current map and what it hands the mapper to;
    // the caller's other children keep the mapper they had.
    SharedPtr<UvMapper> mapper = std::move(uvMapper);
    if (const XmlReaderNode* uvMapNode = mapNode->getChild("uvMap"))
        mapper = SharedPtr<UvMapper>(createUvMapper(validator, *uvMapNode));

    const MapClass* mapClass = nullptr;
    for (const MapClass& c : MAP_CLASSES)
        if (className.equalsCi(c.keyword)) {
            mapClass = &c;
            break;
        }
    if (!mapClass) validator.fail(*mapNode, "Unrecognized map class '" + className + "'");

    switch (mapClass->kind) {
    case MapClassKind::Reference: {
        validator.validateNode(*mapNode, TEXT_PRESENT | TEXT);
        const String name = mapNode->getValue().toIdentifier();
        const ColorOrMap* entry = mapLibrary.find(name);
        if (!entry) validator.fail(*mapNode, "Reference to undefined map: '" + name + "'");
        // Tells parseMap, through the level it opened, that this map comes from the library and
        // how deep it already is.
        if (entry->map) mLevels.back().referenced = entry->map->nestingDepth();
        // A map from the library is paired with the constant of the referring element, not with
        // the one stored beside it. An entry without a map is returned as stored, and the
        // referring element's constant is not used.
        return entry->map ? ColorOrMap(entry->map, constant) : *entry;
    }
    case MapClassKind::Solid: {
        validator.validateNode(*mapNode, TEXT_PRESENT | TEXT);
        // The colour comes from the text of the map element itself and takes the place of any
        // constant beside it.
        Rgb solid;
        if (!readColor(*mapNode, solid))
            validator.fail(*mapNode, "Invalid 'Solid' color declaration - must have value of either RGB or float");
        return ColorOrMap(solid);
    }
    case MapClassKind::RaySwitcher: return parseRaySwitcherMap(validator, *mapNode, mapper, constant);
    case MapClassKind::Built: break;
    }
    // A row entered as Built with a null factory ends in this failure instead of a call through a
    // null pointer.
    if (!mapClass->factory) validator.fail(*mapNode, "Map class '" + className + "' is not supported yet");
    return ColorOrMap(mapClass->factory(*this, validator, *mapNode, mapper), constant);
}

ColorOrMap MtlParserXml::parseRaySwitcherMap(const XmlValidator& validator, const XmlReaderNode& mapNode,
                                             const SharedPtr<UvMapper>& mapper, const Rgb& constant) {
    validator.validateChildren(mapNode,
                               {{"base", 1, 1, 0}, {"reflect", 0, 1, 0}, {"refract", 0, 1, 0}, {"direct", 0, 1, 0}});
    validator.validateNode(mapNode, CHILDREN);
    // The inputs go through parseMap, so each one reports its depth to the level of the switcher,
    // which then counts one more than the deepest.
    auto switcher = makeSharedPtr<RaySwitcherMap>(parseMap(validator, *mapNode.getChild("base"), mapper));
    const std::pair<const char*, RayType> overrides[] = {
        {"reflect", RayType::Reflect}, {"refract", RayType::Refract}, {"direct", RayType::Direct}};
    // An absent child adds no override for its ray type.
    for (const auto& [childName, rayType] : overrides)
        if (const XmlReaderNode* child = mapNode.getChild(childName))
            switcher->addOverride(parseMap(validator, *child, mapper), rayType);
    return ColorOrMap(switcher, constant);
}

StandaloneMaterial MtlParserXml::parseMaterial(const XmlValidator& validator, const XmlReaderNode* node) {
    // A null node is expected here: parseRayswitchMtl, and parseLayeredMtl for its base, pass on
    // the result of getChild without checking that a material is inside. The test must precede the
    // guard, which dereferences the node.
    if (!node) validator.fail(noElement(), "XML material definition is empty");
    const NestingGuard nesting(*this, validator, *node);
    if (!node->getName().equalsCi("material"))
        validator.fail(*node, "expected 'material' element, got: '" + node->getName() + "'");
    String className;
    if (!node->tryGetAttribute("class", className)) validator.fail(*node, "XML material definition is missing a class");

    if (className.equalsCi("reference")) {
        validator.validateNode(*node, TEXT_PRESENT | TEXT);
        const String name = node->getValue().toIdentifier();
        const StandaloneMaterial* entry = materialLibrary.find(name);
        if (!entry) validator.fail(*node, "Reference to undefined material: '" + name + "'");
        // Returned by value, so the whole entry is copied, including its rayTypeFlags.
        return *entry;
    }
    if (className.equalsCi("native")) return parseNativeMtl(validator, *node);
    if (className.equalsCi("Rayswitcher")) return parseRayswitchMtl(validator, *node);
    if (className.equalsCi("Layered")) return parseLayeredMtl(validator, *node);
    if (className.equalsCi("ShadowCatcher")) return parseShadowcatcherMtl(validator, *node);
    if (className.equalsCi("Hair")) return parseHairMtl(validator, *node);
    if (className.equalsCi("Skin")) return parseSkinMtl(validator, *node);
    if (className.equalsCi("EnviroPortal")) {
        StandaloneMaterial result;
        // Built from default data alone; nothing inside the element is read or validated.
        result.material = EnviroPortalMtlData().createMaterial();
        return result;
    }
    // No return follows because fail does not come back.
    validator.fail(*node, "Unrecognized material class '" + className + "'");
}

StandaloneMaterial MtlParserXml::parseLayeredMtl(const XmlValidator& validator, const XmlReaderNode& node) {
    validator.validateChildren(node, {{"base", 1, 1, 0}, {"layer", 1, XML_UNBOUNDED, 0}});
    validator.validateNode(node, CHILDREN);
    // The weights share one default mapper.
    const auto uvMapper = makeSharedPtr<UvMapper>();
    LayeredMtlData data;
    // Only the material member is taken from the nested result, so the rayTypeFlags of a nested
    // Rayswitcher are not carried into the layer.
    data.base = parseMaterial(validator, node.getChild("base")->getChild("material")).material;
    for (const XmlReaderNode* layer : node.getAllChildren("layer")) {
        validator.validateChildren(*layer, {{"material", 1, 1, 0}, {"weight", 1, 1, 0}});
        validator.validateNode(*layer, NO_ATTRIBUTES | CHILDREN);
        LayeredMtlData::MtlEntry entry;
        entry.material = parseMaterial(validator, layer->getChild("material")).material;
        entry.weight = parseMap(validator, *layer->getChild("weight"), uvMapper);
        // Layers keep the order in which they are visited.
        data.layers.push_back(std::move(entry));
    }
    StandaloneMaterial result;
    result.material = data.createMaterial();
    return result;
}

StandaloneMaterial MtlParserXml::parseRayswitchMtl(const XmlValidator& validator, const XmlReaderNode& node) {
    validator.validateChildren(node,
                               {{"normal", 0, 1, 0}, {"direct", 0, 1, 0}, {"reflect", 0, 1, 0}, {"refract", 0, 1, 0}});
    validator.validateNode(node, CHILDREN);
    StandaloneMaterial result;
    const std::pair<const char*, RayType> children[] = {{"normal", RayType::Normal},
                                                        {"direct", RayType::Direct},
                                                        {"reflect", RayType::Reflect},
                                                        {"refract", RayType::Refract}};
    for (const auto& [childName, rayType] : children) {
        const XmlReaderNode* child = node.getChild(childName);
        if (!child) {
            // A ray type without a child has its flag zeroed. With only "direct" given, the flags
            // of Normal, Reflect and Refract become 0 and just the Direct slot is filled.
            result.rayTypeFlags[std::size_t(rayType)] = 0;
            continue;
        }
        // A child that is present but holds no material is not treated as absent: parseMaterial
        // receives null and fails.
        result.slot(rayType) = parseMaterial(validator, child->getChild("material")).material;
    }
    return result;
}

} // namespace Brivel::Halvet
