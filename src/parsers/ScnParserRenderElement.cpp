/*
 * Reads one renderElement of the scene into a RenderElementData and adds it to the core's frame
 * buffer. The class attribute gives the type, and the type decides which children or text are
 * validated and which fields are filled. Component names are translated into indexes whose order
 * the reading code depends on. A note with the class and instance name is also left in the context
 * for each element added.
 */
#include "Context.h"
#include "HalvetCore/FrameBuffer.h"
#include "HalvetCore/RenderElement.h"
#include "maps/SolidMap.h"
#include "parsers/ParserUtilities.h"
#include "parsers/ScnParserXml.h"

namespace Brivel::Halvet {

using namespace XmlKind;

// loadEnum reaches these tables through the type, so the specialisations have to stand before its
// first use with these enumerations. The numbers are cast directly to the enumerators.
template <> struct EnumDef<RenderElementData::VelocityMode> {
    static constexpr EnumItem mData[] = {{0, "World"}, {1, "Camera"}};
};
template <> struct EnumDef<RenderElementData::IdType> {
    static constexpr EnumItem mData[] = {
        {0, "Primitive"}, {1, "GeometryGroup"}, {2, "Instance"}, {3, "Material"}, {4, "SourceNode"}};
};

// The order is fixed by the users of the index: lighting takes 0 to 3, albedo 0 to 4, and
// readComponentEntry treats 5 separately. The list is built on the first call, so it does not
// depend on the initialisation order of other globals.
const Stack<String>& componentNames() {
    static const Stack<String> COMPONENT_NAMES = {"diffuse", "translucency", "reflect",
                                                  "refract", "opacity",      "volumetric"};
    return COMPONENT_NAMES;
}

// Upper and lower case do not matter. An unknown name gives -1, which the callers must refuse
// before using it as an index.
int componentToIndex(const String& name) {
    const auto& names = componentNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].equalsCi(name)) return int(i);
    return -1;
}

namespace {

const String UNKNOWN_COMPONENT = "Unknown render element component: ";

/// One entry of a component list: "emission", or a component name followed by "direct" or "indirect".
void readComponentEntry(const XmlValidator& validator, const XmlReaderNode& child, RenderElementData& data) {
    const String text = child.getValue().trim().toLower();
    // Emission has no direct and indirect halves, so it is settled before the suffixes are looked
    // at.
    if (text == "emission") {
        data.emission = 1;
        return;
    }
    bool indirect = false;
    String component;
    // The longer suffix must be tested first, because "indirect" itself ends in "direct":
    // "diffuseindirect" would otherwise leave "diffusein" as the component.
    if (text.endsWith("indirect")) {
        indirect = true;
        component = text.substr(0, text.find(String("indirect")));
    } else if (text.endsWith("direct")) {
        component = text.substr(0, text.find(String("direct")));
    } else {
        validator.fail(child, UNKNOWN_COMPONENT + text);
    }
    // "reflectindirect" leaves "reflect", index 2, and sets data.indirect[2]. Volumetric has
    // fields of its own, as the arrays are used for 0 to 3 only. Opacity, index 4, is refused
    // together with unknown names.
    const int index = componentToIndex(component);
    if (index == 5) {
        (indirect ? data.volumetricIndirect : data.volumetricDirect) = 1;
    } else if (index >= 0 && index <= 3) {
        (indirect ? data.indirect : data.direct)[index] = 1;
    } else {
        validator.fail(child, UNKNOWN_COMPONENT + component);
    }
}

} // namespace

// Everything is gathered in a local record that is added to the frame buffer at the end, so an
// element that fails validation adds nothing.
void ScnParserXml::parseRenderElement(const XmlValidator& validator, const XmlReaderNode& element) {
    RenderElementData data;
    String className;
    if (!element.tryGetAttribute("class", className))
        validator.fail(element, "Render element is missing its class value.");
    const Optional<int> type = getRenderElementType(className);
    if (!type) validator.fail(element, "Invalid class '" + className + "' of a render element");
    data.type = *type;
    // The record takes the class name that belongs to the type, while the note at the end keeps
    // the one written in the file.
    data.className = getRenderElementClassName(*type);
    if (!element.tryGetAttribute("instanceName", data.instanceName))
        validator.fail(element, "Render element instanceName not specified for element '" + className + "'");

    // Surrounding blanks do not count, so a message shows the text on one line.
    const String text = element.getValue().trim();
    switch (*type) {
    case RenderElementType::ALBEDO:
    case RenderElementType::LIGHTING: {
        validator.validateNode(element, TEXT_PRESENT | TEXT);
        const int index = componentToIndex(text);
        // "opacity" has index 4, so it is valid for albedo and refused for lighting; "volumetric",
        // index 5, is refused for both.
        const int last = *type == RenderElementType::ALBEDO ? 4 : 3;
        if (index < 0 || index > last) validator.fail(element, UNKNOWN_COMPONENT + text);
        if (*type == RenderElementType::ALBEDO)
            data.component = index;
        else
            data.componentByte = std::uint8_t(index);
        break;
    }
    case RenderElementType::COMPONENTS:
        validator.validateChildren(element, {{"componentName", 1, XML_UNBOUNDED, TEXT_PRESENT | TEXT}});
        validator.validateNode(element, CHILDREN);
        for (const auto* child : element.getAllChildren("componentName")) readComponentEntry(validator, *child, data);
        break;
    case RenderElementType::LIGHT_SELECT:
        validator.validateChildren(element, {{"included", 0, XML_UNBOUNDED, TEXT_PRESENT | TEXT},
                                             {"includedEnvironment", 0, XML_UNBOUNDED, TEXT_PRESENT | TEXT},
                                             {"includeRest", 0, 1, TEXT_PRESENT | CHILDREN}});
        for (const auto* child : element.getAllChildren("includedEnvironment")) {
            int index = 0;
            // An index that does not read as a whole number is left out of the list without
            // failing the element.
            if (fromStr<int>(child->getValue(), index)) data.lightSelect.environments.push_back(index);
        }
        for (const auto* child : element.getAllChildren("included")) {
            String name;
            tryGetValue<String>(child, name);
            // The identity comes from the naming shared through the context, so it equals the one
            // that other sections get for the same name.
            data.lightSelect.nodes.push_back(mContext->nodeNaming.getNodeId(name));
        }
        break;
    case RenderElementType::NORMALS: {
        validator.validateNode(element, TEXT_PRESENT | TEXT);
        if (!text.equalsCi("shading") && !text.equalsCi("geometry"))
            validator.fail(element, "Invalid normal render element type: '" + text +
                                        "'. Must be either 'shading' or 'geometry'");
        // Only two words pass the check above, so anything that is not "shading" means the
        // geometric normal.
        data.shadingNormal = text.equalsCi("shading");
        break;
    }
    case RenderElementType::AMBIENT_OCCLUSION: {
        validator.validateNode(element, TEXT_PRESENT | INTEGER);
        int value = 0;
        // Read into a local first, so that text which does not read leaves the default of
        // intOption in place.
        if (fromStr<int>(text, value)) data.intOption = value;
        break;
    }
    case RenderElementType::VELOCITY:
        validator.validateChildren(element, {{"multiplier", 0, 1, TEXT_PRESENT | FLOAT},
                                             {"offset", 0, 1, TEXT_PRESENT | FLOAT},
                                             {"mode", 0, 1, TEXT_PRESENT | TEXT}});
        tryGetValue<float>(element.getChild("multiplier"), data.velocityMultiplier);
        tryGetValue<float>(element.getChild("offset"), data.velocityOffset);
        if (const auto* mode = element.getChild("mode"))
            data.velocityMode =
                loadEnum<RenderElementData::VelocityMode>(*mode, validator, "velocity render element mode");
        break;
    case RenderElementType::Z_DEPTH: {
        validator.validateChildren(
            element, {{"minimalT", 1, 1, TEXT_PRESENT | FLOAT}, {"maximalT", 1, 1, TEXT_PRESENT | FLOAT}});
        validator.validateNode(element, CHILDREN);
        // A failed read can leave a partial value in the field, so each distance is put back from
        // a fresh record when its text does not read.
        const RenderElementData defaults;
        if (!tryGetValue<float>(element.getChild("minimalT"), data.minDistance))
            data.minDistance = defaults.minDistance;
        if (!tryGetValue<float>(element.getChild("maximalT"), data.maxDistance))
            data.maxDistance = defaults.maxDistance;
        break;
    }
    case RenderElementType::ID:
        validator.validateNode(element, TEXT_PRESENT | TEXT);
        // The element's own text is the keyword here; loadEnum gets the whole node because it
        // trims the text and names the node in its error.
        data.idType = loadEnum<RenderElementData::IdType>(element, validator, "id render element type");
        break;
    case RenderElementType::TEXMAP: data.map = parseRenderElementMap(validator, element); break;
    case RenderElementType::DENOISED:
        validator.validateChildren(element, {{"denoiseAmount", 0, 1, TEXT_PRESENT | FLOAT}});
        tryGetValue<float>(element.getChild("denoiseAmount"), data.denoiseAmount);
        break;
    case RenderElementType::NOISE:
        validator.validateChildren(
            element, {{"multiplier", 0, 1, TEXT_PRESENT | FLOAT}, {"relative", 0, 1, TEXT_PRESENT | BOOLEAN}});
        tryGetValue<float>(element.getChild("multiplier"), data.multiplier);
        tryGetValue<bool>(element.getChild("relative"), data.relative);
        break;
    // The remaining types have no settings read here and are added with their defaults.
    default: break;
    }
    mContext->core->getFrameBuffer()->addRenderElement(data);
    mContext->renderElementNotes.push_back(RenderElementNote{className, data.instanceName});
}

// A map element may yield a map or just a colour. The colour is wrapped in a SolidMap, so the
// caller gets a map in both cases.
SharedPtr<IMap> ScnParserXml::parseRenderElementMap(const XmlValidator& validator, const XmlReaderNode& element) {
    MtlParserXml reader = sceneMaterialReader();
    const ColorOrMap value = reader.parseMap(validator, element, makeSharedPtr<UvMapper>());
    if (value.map) return value.map;
    return makeSharedPtr<SolidMap>(value.color);
}

} // namespace Brivel::Halvet
