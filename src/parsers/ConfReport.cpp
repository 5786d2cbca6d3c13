/*
 * Turns a configuration-parser message into a logged ErrorMsg whose code and help link share one
 * number.
 */
#include "parsers/ConfReport.h"

#include "HalvetCore/Core.h"

namespace Brivel::Halvet {

void reportConfParseError(const String& message, ILogger& logger) {
    ErrorMsg msg;
    msg.text = message;
    msg.kind = 1;
    msg.code = -2;
    msg.helpLink = Core::getHelpLink(-2);
    logger.logErrorMsg(msg);
}

} // namespace Brivel::Halvet
