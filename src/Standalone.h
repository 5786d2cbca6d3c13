#pragma once
#include <iosfwd>

#include "Brivel/Common.h"
#include "Brivel/String.h"
#include "HalvetCore/Logger.h"
#include "HalvetCore/Settings.h"

namespace Brivel::Halvet {

/// The whole run of the program; returns the exit code.
int runHalvet(Stack<String> args);

/// Applies the file after each "-c" option, in command-line order (later ones win); bad lines are reported
/// to the logger as errors and skipped. Raises when a file cannot be read.
void applyConfOptions(const Stack<String>& args, ISettings& settings, const SharedPtr<ILogger>& logger);

/// Writes one line per setting: type, name, default and limits.
void printSettingsListing(std::ostream& out);

} // namespace Brivel::Halvet
