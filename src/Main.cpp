/*
 * Holds the process-wide silent flag and prints the command-line help. The flag starts as false;
 * runHalvet sets it once the arguments and the display check have settled whether a window is
 * used. printUsage writes a version and build banner to the stream it is given, then the fixed
 * usage block.
 */
#include "Main.h"

#include <atomic>
#include <ostream>

#include "HalvetCore/Core.h"

namespace Brivel::Halvet {

namespace {
// Atomic, so one thread may read the flag while another sets it without a data race.
std::atomic<bool> gIsSilentMode{false};

// The zero in the text is written with an escaped backslash, so the help shows a backslash and a
// 0. A real NUL there would cut the output short, because the block is streamed as a C string.
constexpr const char* USAGE_BLOCK =
    "\n\nUSAGE\n"
    "********************************************************************************\n"
    " Halvet.exe -?\n"
    "    Prints this help.\n"
    "\n"
    " Halvet.exe -confHelp\n"
    "    Prints a detailed list of settings for the .conf files.\n"
    "\n"
    " Halvet.exe -mtlPreview\n"
    "    Starts the material editor preview mode. In this mode Halvet reads settings\n"
    "    and material config, and renders a preview for the material. This happens\n"
    "    in a loop until stdin is closed. 1 float, 2 ints, and string is read from\n"
    "    stdin before the material definition:\n"
    "        [quality] [resolutionX] [resolutionY] [filename]\n"
    "    Material definition is then read from stdin until \\0 is encountered. The\n"
    "    file is rendered and saved to the specified filenames. End of rendering is\n"
    "    signalized by writing '.' on standard output. This can be repeated multiple\n"
    "    times.\n"
    "\n"
    " Halvet.exe scene.scn [-c file.conf] [-o output.jpg] [-oAR output.exr] [-silent]\n"
    "    Standard rendering mode. Renders a single scene. \"scene.scn\" is the\n"
    "    XML-based decription of the scene. See the online documentation for\n"
    "    details.\n"
    "    -c Specifies path to a single additional configuration (.conf) file to be\n"
    "       parsed and used for rendering. Settings from this file will override any\n"
    "       previous settings (for example from the .scn file)\n"
    "    -o Specifies single output file. File format is automatically determined\n"
    "       from file extension. If \"A\" (alpha) is added, alpha will be saved in the\n"
    "       image. If \"R\" (raw) is added, no tone mapping will be applied. These two\n"
    "       can be combined: -oAR saves the image with alpha, but without tone\n"
    "       mapping\n"
    "    -silent Runs with no frame buffer displayed and does not wait for user to\n"
    "            close the window after rendering.\n"
    "********************************************************************************\n"
    "\n";
} // namespace

bool isSilentMode() { return gIsSilentMode; }
void setSilentMode(bool silent) { gIsSilentMode = silent; }

void printUsage(std::ostream& out) {
    out << std::endl;
    out << "Halvet Renderer - Standalone, version: " << Core::getLibVersion() << std::endl;
    // The date and time are those at which this source file was compiled, so a partial build that
    // leaves it alone keeps the old ones.
    out << "BUILD_DATE: " << __DATE__ << " " << __TIME__ << ", internal color space: "
        << "Wide RGB" << std::endl;
    // The line is left open on purpose: a defined build flag adds its name, and the newlines at
    // the start of USAGE_BLOCK end it.
    out << "Defines: ";
#ifdef HALVET_DEVEL_RUNTIME
    out << " DEVEL_RUNTIME ";
#endif
    out << USAGE_BLOCK;
}

} // namespace Brivel::Halvet
