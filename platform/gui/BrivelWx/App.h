#pragma once
// The wx application object and its event loop. Nothing here creates a window without a display.
#include "Brivel/Common.h"

namespace Brivel::Wx {

/// Creates the application object on first use; false without a display. It lives until the
/// process ends, past the core's shutdown, so that a last error dialog can still show.
bool ensureApp();
/// True once the application object exists.
bool appExists();

/// Runs an event loop until exitEventLoop is called (main thread).
void runEventLoop();
/// Ends the innermost loop started by runEventLoop.
void exitEventLoop();

/// True while one of our top-level windows is shown. Safe from any thread.
bool hasTopLevelWindow();
/// Counted by the windows that make hasTopLevelWindow true.
void topLevelWindowOpened();
void topLevelWindowClosed();

/// Runs the function on the main thread from the event loop; dropped without an application object.
/// Safe from any thread.
void callAfter(Function<void()> function);

/// Lets the application handle its pending events once.
void yield();

} // namespace Brivel::Wx
