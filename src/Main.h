#pragma once
#include <iosfwd>

// The program entry `main` is in HalvetStandalone.cpp; the usage text and the silent flag in Main.cpp.

namespace Brivel::Halvet {

/// True once "-silent" was given.
bool isSilentMode();
void setSilentMode(bool silent);
/// Writes the usage text.
void printUsage(std::ostream& out);

} // namespace Brivel::Halvet
