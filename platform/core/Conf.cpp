/*
 * Both overloads raise an Exception naming the configuration file, whatever its content, so no
 * setting changes and neither callback runs.
 */
#include "HalvetCore/Conf.h"

#include "Brivel/Exception.h"

namespace Brivel::Halvet::Conf {

void parse(const Io::Path& file, int, ISettings&, const WarningCallback&, const SecondCallback&) {
    throw Exception("Cannot read configuration file '" + file.genericStr() + "': not supported yet");
}

void parse(Io::TextInputStream& text, ISettings&, const WarningCallback&, const SecondCallback&) {
    throw Exception("Cannot read configuration file '" + text.path().genericStr() + "': not supported yet");
}

} // namespace Brivel::Halvet::Conf
