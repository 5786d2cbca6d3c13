/*
 * Copies argv into strings, leaving out argv[0]; an argc of 0 or 1 gives an empty list.
 */
#include "Brivel/CommandLine.h"

namespace Brivel::CommandLine {
Stack<String> prepare(int argc, char** argv) {
    Stack<String> args;
    for (int i = 1; i < argc; ++i) args.push_back(String(argv[i]));
    return args;
}
} // namespace Brivel::CommandLine
