/*
 * Raises an Exception whose text joins a source name, empty when null, and a line number.
 */
#include "Brivel/InternalError.h"

#include <string>

#include "Brivel/Exception.h"

namespace Brivel::Detail {

void throwStopException(const char* source, int line) {
    throw Exception("Internal error in " + std::string(source ? source : "") + " at line " + std::to_string(line));
}

} // namespace Brivel::Detail
