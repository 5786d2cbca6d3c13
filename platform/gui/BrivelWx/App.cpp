/*
 * Starts wxWidgets by hand instead of through its usual entry point, and keeps a stack of running
 * event loops so that loops can nest. A ready flag, set once start-up succeeds and cleared at
 * exit, gates the calls that need the application object.
 */
#include "BrivelWx/App.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>

#include <atomic>
#include <cstdlib>

#include "Brivel/Dialogs.h"

namespace Brivel::Wx {

namespace {

class BrivelApp final : public wxApp {
public:
    bool OnInit() override {
        // The run decides when it ends, not the last closed window.
        SetExitOnFrameDelete(false);
        wxInitAllImageHandlers();
        return true;
    }
};

std::atomic<bool> gAppReady{false};
std::atomic<int> gTopLevelWindows{0};
Stack<wxGUIEventLoop*> gLoops;

void cleanupApp() {
    if (!gAppReady) return;
    // Cleared before the teardown, so calls made during it find no application.
    gAppReady = false;
    wxEntryCleanup();
}

} // namespace

bool ensureApp() {
    if (gAppReady) return true;
    if (!hasDisplay()) return false;
    static bool attempted = false;
    // Start-up is tried once; after a failure later calls return false. A missing display does not
    // use up the attempt.
    if (attempted) return false;
    attempted = true;
    wxApp::SetInstance(new BrivelApp());
    static char name[] = "HalvetStandalone";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    if (!wxEntryStart(argc, argv)) return false;
    // wxEntryStart does not run OnInit, so it is called here.
    if (!wxTheApp || !wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return false;
    }
    gAppReady = true;
    std::atexit(cleanupApp);
    return true;
}

bool appExists() { return gAppReady; }

void runEventLoop() {
    if (!ensureApp()) return;
    wxGUIEventLoop loop;
    // The loop lives on this stack frame, so its pointer must be popped before returning.
    gLoops.push_back(&loop);
    loop.Run();
    gLoops.pop_back();
}

void exitEventLoop() {
    if (gLoops.empty()) return;
    wxGUIEventLoop* loop = gLoops.back();
    if (loop->IsRunning()) loop->ScheduleExit();
}

bool hasTopLevelWindow() { return gAppReady && gTopLevelWindows > 0; }
void topLevelWindowOpened() { ++gTopLevelWindows; }
void topLevelWindowClosed() { --gTopLevelWindows; }

void callAfter(Function<void()> function) {
    if (gAppReady) wxTheApp->CallAfter(std::move(function));
}

void yield() {
    if (gAppReady) wxTheApp->Yield(false);
}

} // namespace Brivel::Wx
