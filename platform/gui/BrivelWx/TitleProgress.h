#pragma once
#include "Brivel/Common.h"
#include "Brivel/String.h"
#include "HalvetCore/Core.h"

namespace Brivel::Wx {

/// Shows render progress in a top-level window's title, as this platform has no taskbar progress:
/// "42% - " + title, or the bare title without a progress. Nothing for a null handle.
void showProgressInTitle(WindowHandle window, const String& title, Optional<float> progress);

} // namespace Brivel::Wx
