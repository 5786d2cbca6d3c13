/*
 * Builds the application context that hands the core the driver's extra settings and a fixed
 * palette of eight colours.
 */
#include "StandaloneApplicationContext.h"

#include "StandaloneConfig.h"

namespace Brivel::Halvet {

StandaloneApplicationContext::StandaloneApplicationContext()
    : ApplicationContext(1, Io::Path("/"), ADDITIONAL_STANDALONE_PROPERTIES) {
    static constexpr PaletteColor PALETTE[8] = {{200, 200, 200}, {110, 110, 110}, {68, 68, 68}, {37, 37, 37},
                                                {0, 0, 0},       {39, 147, 255},  {0, 73, 112}, {81, 167, 241}};
    // The bound must match the size of PALETTE.
    for (int i = 0; i < 8; ++i) palette[i] = PALETTE[i];
}

} // namespace Brivel::Halvet
