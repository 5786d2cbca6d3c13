#include "frameBuffers/WindowEvents.h"

#include <wx/app.h>

#include "BrivelWx/App.h"

namespace Brivel::Halvet {

const wxEventType EVT_VFB_CLOSED = wxNewEventType();
const wxEventType EVT_START_RENDER = wxNewEventType();
const wxEventType EVT_CONTINUE_RENDER = wxNewEventType();

void queueWindowEvent(wxEventType type) {
    if (!Wx::appExists()) return;
    wxTheApp->QueueEvent(new wxCommandEvent(type, 0));
}

} // namespace Brivel::Halvet
