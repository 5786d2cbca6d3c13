/*
 * Builds problem messages from the reader's name and file path, throws the fatal ones as Exception
 * and logs the others, or drops them when there is no logger.
 */
#include "parsers/IParser.h"

#include "Brivel/Exception.h"
#include "Brivel/TextStream.h"

namespace Brivel::Halvet {

namespace {
String prefix(bool fatal, const String& readerName, const Io::Path& path) {
    return String(fatal ? "Fatal error in " : "Warning in ") + readerName + " file: '" + path.genericStr() + "'";
}
} // namespace

void IParser::generalError(bool fatal, const String& message) const {
    const String text = prefix(fatal, readerName, filePath) + ": " + message;
    if (fatal) throw Exception(text);
    if (logger) logger->logMsg(LogMsg{LOG_KIND_MESSAGE, text});
}

void IParser::fatalError(const String& message) const {
    generalError(true, message);
    throw Exception(message); // not reached
}

void IParser::lineFormatError(bool fatal, const String& message, const String& wholeLine, int lineNumber) const {
    const String text = prefix(fatal, readerName, filePath) + " (line " + String::number((long long)lineNumber) +
                        "): " + message + "\nWhole line: " + wholeLine;
    if (fatal) throw Exception(text);
    if (logger) logger->logMsg(LogMsg{LOG_KIND_MESSAGE, text});
}

String IParser::readWholeFile() const {
    try {
        auto stream = vfs->open(filePath);
        Io::TextInputStream text(stream, filePath);
        return text.readAll();
    } catch (const Exception&) {
        // Failures to open and to read end in the same message, and the caught text is dropped.
        // fatalError never returns, so no value is needed here.
        fatalError("File does not exist/is not accessible");
    }
}

} // namespace Brivel::Halvet
