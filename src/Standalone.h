#pragma once
#include <iosfwd>

#include "Brivel/Common.h"
#include "Brivel/String.h"

namespace Brivel::Halvet {

/// The whole run of the program; returns the exit code.
int runHalvet(Stack<String> args);

/// Writes one line per setting: type, name, default and limits.
void printSettingsListing(std::ostream& out);

} // namespace Brivel::Halvet
