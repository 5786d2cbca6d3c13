#pragma once
#include "Brivel/Xml.h"
#include "parsers/IParser.h"

namespace Brivel::Halvet {

class Context;

/// Reads one scene file into the core instance of the run's context.
class ScnParserXml : public IParser {
public:
    ScnParserXml(const Io::Path& file, SharedPtr<ILogger> logger, const SharedPtr<Io::VirtualFileSystem>& fileSystem);
    void parse(Context* ctx);

private:
    Context* mContext = nullptr;
};

} // namespace Brivel::Halvet
