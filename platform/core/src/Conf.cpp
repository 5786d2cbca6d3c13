/*
 * Reads settings from text with one "name = value" per line. The file version decodes the bytes
 * and hands them to the stream version, which strips comments, skips blank lines and applies the
 * rest one by one. An unreadable file raises an exception, while a bad line is reported through
 * the warning callback and reading goes on.
 */
#include "HalvetCore/Conf.h"

#include "Brivel/Exception.h"
#include "HalvetCore/PropertyDescriptor.h"

namespace Brivel::Halvet::Conf {

namespace {

// The line without its comment: '#' outside a double-quoted text starts one.
String withoutComment(const String& line) {
    bool inQuotes = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char32_t c = line[i];
        // Skips the escaped character, so \" inside a text does not end it and a later '#' still
        // counts as quoted.
        if (inQuotes && c == U'\\')
            ++i;
        else if (c == U'"')
            inQuotes = !inQuotes;
        else if (c == U'#' && !inQuotes)
            return line.substr(0, i);
    }
    return line;
}

// Applies one line; a problem is raised as Exception with the text the warning carries.
void applyLine(const String& line, ISettings& settings, const SecondCallback& accept) {
    const std::size_t eq = line.find(U'=');
    const String name = eq == String::npos ? String() : line.substr(0, eq).trim();
    // A missing '=' also leaves the name empty, so past this check eq is a valid position.
    if (name.empty()) throw Exception("Expected 'name = value', got '" + line + "'");
    const PropertyDescriptor* d = PropertyDescriptor::find(name);
    if (!d) throw Exception("Unknown setting '" + name + "'");
    // A setting the callback refuses is skipped without a warning, before its value is parsed.
    if (accept && !accept(d->id)) return;
    // Only the first '=' separates, so "a = b=c" yields the value "b=c".
    const String text = line.substr(eq + 1).trim();
    Property value;
    try {
        value = d->serializer ? d->serializer->fromString(text) : parseConfValue(d->type, text);
    } catch (const std::exception& e) {
        // Adds the setting's name, which the parser's own message may lack.
        throw Exception(d->name + ": " + String(e.what()));
    }
    settings.set(d->id, value);
}

} // namespace

void parse(const Io::Path& file, int, ISettings& settings, const WarningCallback& warning,
           const SecondCallback& second) {
    std::string bytes;
    try {
        bytes = Io::readFileBytes(file);
    } catch (const std::exception& e) {
        throw Exception("Cannot read configuration file '" + file.genericStr() + "': " + String(e.what()));
    }
    Io::TextInputStream text = Io::TextInputStream::fromString(String(Io::decodeText(bytes)), file);
    parse(text, settings, warning, second);
}

void parse(Io::TextInputStream& text, ISettings& settings, const WarningCallback& warning,
           const SecondCallback& second) {
    String line;
    long long number = 0;
    while (text.readLine(line)) {
        // Counted before blank lines are skipped, so warnings give the true position in the text.
        ++number;
        const String content = withoutComment(line).trim();
        if (content.empty()) continue;
        // Caught per line: settings applied earlier stay in force, and without a warning callback
        // the problem passes silently.
        try {
            applyLine(content, settings, second);
        } catch (const std::exception& e) {
            if (warning)
                warning("Configuration file '" + text.path().genericStr() + "' (line " + String::number(number) +
                        "): " + String(e.what()));
        }
    }
}

} // namespace Brivel::Halvet::Conf
