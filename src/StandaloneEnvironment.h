#pragma once
#include <atomic>

#include "Brivel/StandbyThread.h"
#include "Context.h"

namespace Brivel::Halvet {

class StandaloneEnvironment;

/// The window's side of the render loop: runs the window's events during one pass.
class IRenderLoopWindow {
public:
    virtual ~IRenderLoopWindow() = default;
    /// Runs the event loop (with the progress timer) until a handler or endPass ends it.
    virtual void runPass(StandaloneEnvironment& environment) = 0;
    /// Ends the running event loop; called from the standby thread when the render task failed.
    virtual void endPass() = 0;
    /// Lets pending events run; called after the pass with the standby thread idle.
    virtual void yield() {}
};

/// The render environment: the standby thread the core renders on, and the render loop.
class StandaloneEnvironment {
public:
    enum State : int { START = 0, CONTINUE = 1, RENDERING = 2 };

    StandaloneEnvironment();
    /// Cancels a render still running and waits for it.
    ~StandaloneEnvironment();

    /// Renders until the loop ends: one pass when silent or without a window; with a window, passes
    /// until the window is closed. An error of the render task is raised here, on the calling thread.
    void render(bool silent);

    /// The window of the loop (not owned); null: every pass waits for the render as a silent one does.
    void setWindow(IRenderLoopWindow* window) { mWindow = window; }

    // What the window's events do (main thread, while runPass runs). Each then ends the event loop.
    /// The window was closed: the render is cancelled and the loop ends after this pass.
    void windowClosed();
    /// A fresh render follows this pass.
    void requestStart();
    /// The next pass continues this one.
    void requestContinue();

    /// Cancels the running render and waits for the standby thread; errors of the task are dropped.
    void cancelAndJoin();

    static StandaloneEnvironment* instance;

    /// Written on the main thread only; the task is handed whether it continues.
    std::atomic<int> state{START};
    Context* context = nullptr;
    bool materialPreview = false;
    StandbyThread thread;

private:
    void renderTask(bool continuing);

    IRenderLoopWindow* mWindow = nullptr;
    std::atomic<bool> mClosed{false};
};

} // namespace Brivel::Halvet
