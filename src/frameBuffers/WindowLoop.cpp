#include "frameBuffers/WindowLoop.h"

#include <wx/app.h>
#include <wx/timer.h>

#include "BrivelWx/App.h"
#include "BrivelWx/TitleProgress.h"
#include "BrivelWx/WxVfb.h"
#include "HalvetCore/RenderStatus.h"
#include "StandaloneEnvironment.h"
#include "frameBuffers/WindowEvents.h"

namespace Brivel::Halvet {

namespace {

/// Binds a handler on the application object for as long as it lives (wx matches it by address).
template <class Event> class AppBinding {
public:
    AppBinding(wxEventTypeTag<Event> type, Function<void(Event&)> handler) : mType(type), mHandler(std::move(handler)) {
        wxTheApp->Bind(mType, mHandler);
    }
    ~AppBinding() { wxTheApp->Unbind(mType, mHandler); }
    AppBinding(const AppBinding&) = delete;
    AppBinding& operator=(const AppBinding&) = delete;

private:
    wxEventTypeTag<Event> mType;
    Function<void(Event&)> mHandler;
};

} // namespace

void WxRenderLoopWindow::runPass(StandaloneEnvironment& env) {
    Context& ctx = *env.context;
    IRenderingCore& core = *ctx.core;
    if (!Wx::ensureApp()) return;

    wxTimer timer(wxTheApp);
    auto endLoop = [&] {
        timer.Stop();
        Wx::exitEventLoop();
    };
    AppBinding<wxCommandEvent> onClosed(wxEventTypeTag<wxCommandEvent>(EVT_VFB_CLOSED), [&](wxCommandEvent&) {
        env.windowClosed();
        endLoop();
    });
    AppBinding<wxCommandEvent> onStart(wxEventTypeTag<wxCommandEvent>(EVT_START_RENDER), [&](wxCommandEvent&) {
        env.requestStart();
        endLoop();
    });
    AppBinding<wxCommandEvent> onContinue(wxEventTypeTag<wxCommandEvent>(EVT_CONTINUE_RENDER), [&](wxCommandEvent&) {
        env.requestContinue();
        endLoop();
    });
    AppBinding<wxTimerEvent> onTimer(wxEVT_TIMER, [&](wxTimerEvent&) {
        const Optional<RenderStatusInfo> status = core.getRenderStatus()->getStatus();
        const WindowHandle window = Wx::hasTopLevelWindow() ? core.getVfb()->getWindowHandle() : nullptr;
        ctx.ensureInitTaskbarProgress(window);
        if (!ctx.taskbarProgress) return;
        const Optional<float> progress = status ? status->progress : std::nullopt;
        if (progress)
            ctx.taskbarProgress->setProgress(*progress);
        else
            ctx.taskbarProgress->setIndeterminate();
        Wx::showProgressInTitle(ctx.taskbarProgress->window(), Wx::WxVfb::TITLE, progress);
    });

    timer.Start(1000);
    Wx::runEventLoop();
    timer.Stop();
}

void WxRenderLoopWindow::endPass() {
    Wx::callAfter([] { Wx::exitEventLoop(); });
}

void WxRenderLoopWindow::yield() { Wx::yield(); }

} // namespace Brivel::Halvet
