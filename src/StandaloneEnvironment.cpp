/*
 * Runs renders on a standby thread while the calling thread serves the window or waits. render()
 * starts one pass at a time and then looks at state, which window events may have changed through
 * requestStart or requestContinue, to prepare another pass or stop. The context must be set before
 * render() and stay valid until the thread has been joined, since the task reads it.
 */
#include "StandaloneEnvironment.h"

#include "Brivel/Exception.h"
#include "HalvetCore/CoreSettings.h"
#include "HalvetCore/FrameBuffer.h"
#include "HalvetCore/PropertyDescriptor.h"

namespace Brivel::Halvet {

StandaloneEnvironment* StandaloneEnvironment::instance = nullptr;

StandaloneEnvironment::StandaloneEnvironment() : thread(StandbyThread::Config{1048576, "_HALVET_STANDALONE_Thread"}) {}

StandaloneEnvironment::~StandaloneEnvironment() { cancelAndJoin(); }

void StandaloneEnvironment::cancelAndJoin() {
    // Without the cancel, the wait below would last until the render finished by itself.
    if (context && context->core) context->core->cancelRender();
    try {
        thread.waitForThis();
    } catch (...) {
        // The run is being torn down; its error, if any, was already reported or is moot.
    }
}

void StandaloneEnvironment::renderTask(bool continuing) {
    IRenderingCore& core = *context->core;
    Optional<int> kept;
    // A continued pass renders with the limit at 0 and gets the old one back afterwards: 10
    // becomes 0, then 10 again. For a fresh pass kept stays empty and restore does nothing.
    if (continuing) {
        kept = getSetting<int>(*core.getSettings(), CoreSetting::PASS_LIMIT);
        core.getSettings()->set(CoreSetting::PASS_LIMIT, Property(0));
    }
    // The pass limit comes back however the render ends.
    auto restore = [&] {
        if (kept && *kept != -1) core.getSettings()->set(CoreSetting::PASS_LIMIT, Property(*kept));
    };
    try {
        core.render();
    } catch (...) {
        try {
            restore();
        } catch (...) {
            // The render's own error is the one to report.
        }
        throw;
    }
    restore();
}

void StandaloneEnvironment::render(bool silent) {
    if (!context || !context->core) throw Exception("No scene to render");
    IRenderingCore& core = *context->core;
    core.setSilent(silent);
    mClosed = false;
    while (true) {
        // Read before state is overwritten, and handed to the task as a copy because state may
        // change during the pass.
        const bool continuing = state == CONTINUE;
        // Set here, before the task runs, so a start or continue asked during the pass is kept.
        state = RENDERING;
        thread.invoke(
            [this, continuing] {
                // A failed pass has to end the window's event loop, or runPass would go on with no
                // render behind it. The rethrown error reaches the caller through waitForThis.
                try {
                    renderTask(continuing);
                } catch (...) {
                    if (mWindow) mWindow->endPass();
                    throw;
                }
            },
            true);
        if (silent || !mWindow) {
            thread.waitForThis();
        } else {
            try {
                mWindow->runPass(*this);
            } catch (...) {
                // The task still uses this object and the context, so it is stopped before the
                // window's error travels on.
                cancelAndJoin();
                throw;
            }
            // runPass can return with the render still going, for instance after requestStart, so
            // the render is cancelled before the wait.
            core.cancelRender();
            thread.waitForThis();
            mWindow->yield();
        }
        if (mClosed) break;
        // If state is still RENDERING, nobody asked for another pass and the loop ends; this is
        // how a silent run stops after one.
        const int s = state;
        if (s == CONTINUE)
            core.prepareRenderPass(false);
        else if (s == START) {
            core.prepareRenderPass(true);
            // Only a fresh start clears the image; a continued pass keeps what the frame buffer
            // holds.
            core.getFrameBuffer()->clear(0, 0, 0);
        } else
            break;
    }
}

void StandaloneEnvironment::windowClosed() {
    mClosed = true;
    state = RENDERING;
    if (context && context->core) context->core->cancelRender();
}

void StandaloneEnvironment::requestStart() {
    // Ignored once the window is closed, so a late event cannot revive the loop.
    if (!mClosed) state = START;
}

void StandaloneEnvironment::requestContinue() {
    if (!mClosed) state = CONTINUE;
}

} // namespace Brivel::Halvet
