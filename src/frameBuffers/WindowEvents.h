#pragma once
#include <wx/event.h>

namespace Brivel::Halvet {

/// The frame buffer window's requests to the render loop: each ends the current pass.
extern const wxEventType EVT_VFB_CLOSED;
extern const wxEventType EVT_START_RENDER;
extern const wxEventType EVT_CONTINUE_RENDER;

/// Queues a command event of the type (id 0) to the application object; nothing without one.
void queueWindowEvent(wxEventType type);

} // namespace Brivel::Halvet
