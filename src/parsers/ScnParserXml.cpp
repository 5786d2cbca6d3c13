#include "parsers/ScnParserXml.h"

#include "Brivel/Exception.h"
#include "Context.h"

namespace Brivel::Halvet {

ScnParserXml::ScnParserXml(const Io::Path& file, SharedPtr<ILogger> logger, const SharedPtr<Io::VirtualFileSystem>& fileSystem)
    : IParser("XML-Scene", file, std::move(logger), fileSystem) {}

void ScnParserXml::parse(Context* ctx) {
    mContext = ctx;
    const String text = readWholeFile();
    XmlReaderNode doc(text);
    if (doc.isEmpty()) fatalError("Input XML is not well formed");
    if (doc.getNumChildren() != 1 || !doc.getChild("scene")) fatalError("Input XML must contain a single root element called 'scene'");
    const XmlReaderNode& scene = *doc.getFirstChild();
    XmlValidator validator("XML Scene", filePath);
    validator.fail(scene, "Reading scene elements is not supported yet");
}

} // namespace Brivel::Halvet
