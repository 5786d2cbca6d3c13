#include <unistd.h>

#include <cstring>
#include <exception>
#include <iostream>

#include "Brivel/AddressSpace.h"
#include "Brivel/CommandLine.h"
#include "Brivel/Dialogs.h"
#include "Main.h"
#include "Standalone.h"

namespace {

void writeError(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= std::size_t(n);
    }
}

/// A failure that no caller can catch (one raised on a library's own thread, such as a thread that cannot
/// start) ends the process as any other error does. Nothing here allocates: memory may be what ran out.
[[noreturn]] void endOnUncaughtFailure() {
    const char* message = "the program failed on one of its threads";
    if (const std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {}
    }
    writeError("ERROR: ");
    writeError(message);
    writeError("\n");
    _exit(1);
}

} // namespace

int main(int argc, char** argv) {
    using namespace Brivel;
    using namespace Brivel::Halvet;
    std::set_terminate(endOnUncaughtFailure);
    const Stack<String> args = CommandLine::prepare(argc, argv);
    try {
        fitToAddressSpace();
        return runHalvet(args);
    } catch (const std::exception& e) {
        const String message(e.what());
        std::cerr << "ERROR: " << message << std::endl;
        if (args.empty()) printUsage(std::cout);
        if (!isSilentMode()) showCriticalErrorMessage("Halvet Error", message);
        return 1;
    }
}
