#pragma once

namespace Brivel::Wx {

/// Makes the GUI serve the base library and the core for this run: the file-open and critical-error
/// dialogs, the core's frame buffer window and its error window. Creates no window by itself.
void installGui();

} // namespace Brivel::Wx
