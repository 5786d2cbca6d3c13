#include <iostream>

#include "Brivel/CommandLine.h"
#include "Brivel/Dialogs.h"
#include "Main.h"
#include "Standalone.h"

int main(int argc, char** argv) {
    using namespace Brivel;
    using namespace Brivel::Halvet;
    const Stack<String> args = CommandLine::prepare(argc, argv);
    try {
        return runHalvet(args);
    } catch (const std::exception& e) {
        const String message(e.what());
        std::cerr << "ERROR: " << message << std::endl;
        if (args.empty()) printUsage(std::cout);
        if (!isSilentMode()) showCriticalErrorMessage("Halvet Error", message);
        return 1;
    }
}
