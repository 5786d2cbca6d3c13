#pragma once
#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"

namespace Brivel::Wx {

/// Shows the JPEG picture centred on the screen, on top, until closeSplash. Returns the reason
/// when the picture cannot be shown (it does not load, or there is no display); nothing is shown then.
Optional<String> showSplash(const Io::Path& picture);
/// Closes the splash, if one is shown. Every dialog closes it first, so it never covers one.
void closeSplash();
bool splashShown();

} // namespace Brivel::Wx
