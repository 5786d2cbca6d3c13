#pragma once
#include "Brivel/String.h"
#include "HalvetCore/Logger.h"

namespace Brivel::Halvet {

/// Reports a message of the configuration-file parser as an error; reading goes on.
void reportConfParseError(const String& message, ILogger& logger);

} // namespace Brivel::Halvet
