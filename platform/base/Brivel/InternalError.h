#pragma once

namespace Brivel::Detail {

/// Stops an operation that must never run: raises Exception naming the source and line.
[[noreturn]] void throwStopException(const char* source, int line);

} // namespace Brivel::Detail
