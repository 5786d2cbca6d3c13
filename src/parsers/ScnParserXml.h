#pragma once
#include "Brivel/Xml.h"
#include "parsers/IParser.h"

namespace Brivel::Halvet {

class Context;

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
    void parseRenderElement(const XmlValidator& validator, const XmlReaderNode& element);
    /// Collects the scene's geometryGroup elements into displacement groups and builds them in the core.
    void parseGeometryGroups(const XmlValidator& validator, const XmlReaderNode& scene);

    Context* mContext = nullptr;
};

} // namespace Brivel::Halvet
