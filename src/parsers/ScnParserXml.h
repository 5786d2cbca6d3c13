#pragma once
#include "Brivel/Xml.h"
#include "HalvetCore/CameraData.h"
#include "parsers/IParser.h"
#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

class Context;

/// The index of a component name ("diffuse", "translucency", "reflect", "refract", "opacity",
/// "volumetric"), ignoring letter case; -1 for another name.
int componentToIndex(const String& name);

/// Reads one scene file into the core instance of the run's context.
class ScnParserXml : public IParser {
public:
    ScnParserXml(const Io::Path& file, SharedPtr<ILogger> logger, const SharedPtr<Io::VirtualFileSystem>& fileSystem);

    /// Reads every element of the scene in a fixed order; failures are raised and leave what was
    /// already written in the core.
    void parse(Context* ctx);

private:
    void parseConfFile(const XmlReaderNode& element);
    void parseMtlLib(const XmlValidator& validator, const XmlReaderNode& element);
    void parseEnvironment(const XmlValidator& validator, const XmlReaderNode& element);
    void parseSun(const XmlValidator& validator, const XmlReaderNode& element);
    void parseGlobalMedium(const XmlValidator& validator, const XmlReaderNode& element);
    void parseCamera(const XmlValidator& validator, const XmlReaderNode& element);
    /// The settings every camera class shares: shutter, region, depth of field, bokeh, lens, distortion.
    void parseCommonCameraProperties(const XmlReaderNode& node, CameraData& camera, const XmlValidator& validator);
    /// Loads the image a `texture` child names into the target; false (with a warning) when it does
    /// not decode or when the child is absent. A file that cannot be opened raises.
    bool readCameraImage(const XmlReaderNode* textureNode, CameraImage& target);
    void parseRenderElement(const XmlValidator& validator, const XmlReaderNode& element);
    /// A render element's map: the element read as a colour-or-map element; a plain colour becomes a SolidMap.
    SharedPtr<IMap> parseRenderElementMap(const XmlValidator& validator, const XmlReaderNode& element);
    /// Collects the scene's geometryGroup elements into displacement groups and builds them in the core.
    void parseGeometryGroups(const XmlValidator& validator, const XmlReaderNode& scene);

    /// A material reader bound to the scene file, for maps and materials written in the scene.
    MtlParserXml sceneMaterialReader() const;

    Context* mContext = nullptr;
};

} // namespace Brivel::Halvet
