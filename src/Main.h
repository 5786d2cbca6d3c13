#pragma once
#include <iosfwd>

namespace Brivel::Halvet {

/// True once "-silent" was given.
bool isSilentMode();
void setSilentMode(bool silent);
/// Writes the usage text.
void printUsage(std::ostream& out);

} // namespace Brivel::Halvet
