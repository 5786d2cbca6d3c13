#pragma once
#include "Brivel/Common.h"
#include "Brivel/String.h"

namespace Brivel::CommandLine {
/// The process arguments without the program name, decoded from UTF-8.
Stack<String> prepare(int argc, char** argv);
} // namespace Brivel::CommandLine
