/*
 * These tests run StandaloneEnvironment::render with a scripted window in place of a real one.
 * Each window pass executes one step of the script, which waits for the render thread to reach
 * some point and then asks for a start, a continue or a close; that request decides whether the
 * loop makes another pass. A failing render travels the other way, ending the pass through endPass
 * and surfacing as an exception from render.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "Context.h"
#include "StandaloneEnvironment.h"
#include "support/CoreFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace std::chrono_literals;

namespace {

// Upper limit for the waits in the helpers below, so that a stuck render leads to a failed check
// and not to an endless wait.
constexpr auto HANG_GUARD = 60s;

// Polls about once a millisecond. A fatal assertion leaves only the function it stands in, so
// after a timeout the calling script still goes on to its next statement.
void waitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + HANG_GUARD;
    while (!condition() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(condition()) << "timed out";
}

/// A window whose user does one scripted thing per pass; the pass ends when the script returns.
class ScriptedWindow final : public IRenderLoopWindow {
public:
    using Step = std::function<void(StandaloneEnvironment&)>;
    explicit ScriptedWindow(std::vector<Step> steps) : mSteps(std::move(steps)) {}

    void runPass(StandaloneEnvironment& env) override {
        ASSERT_LT(mPass, mSteps.size()) << "more passes than the script has";
        // The counter moves on before the step runs, so a step that throws is still counted as a
        // pass.
        mSteps[mPass++](env);
    }
    void endPass() override {
        std::lock_guard<std::mutex> g(mLock);
        // The flag is set under the lock and never reset. An endPass that comes before
        // waitForEndPass is therefore not lost, and one window object serves for a single such
        // wait.
        mEnded = true;
        mWake.notify_all();
    }
    /// Blocks like an event loop until endPass.
    void waitForEndPass() {
        std::unique_lock<std::mutex> g(mLock);
        mWake.wait_for(g, HANG_GUARD, [&] { return mEnded; });
    }
    std::size_t passes() const { return mPass; }

private:
    std::vector<Step> mSteps;
    std::size_t mPass = 0;
    std::mutex mLock;
    std::condition_variable mWake;
    bool mEnded = false;
};

// The environment points at the fixture's own context, so the fixture must stay where it was
// built.
struct LoopFixture : halvet_test::CoreFixture {
    Context ctx;
    StandaloneEnvironment env;
    explicit LoopFixture(int passLimit) : CoreFixture(64, 64, 0, passLimit) {
        ctx.core = core;
        env.context = &ctx;
    }
    // Stops the render thread before the members it works with are destroyed, also when a test
    // leaves early.
    ~LoopFixture() { env.cancelAndJoin(); }
    bool renderDone() { return !env.thread.busy(); }
};

} // namespace

TEST(RenderLoop, ASilentRunRendersOnce) {
    LoopFixture f(3);
    f.env.render(true);
    EXPECT_EQ(f.env.state, StandaloneEnvironment::RENDERING);
    EXPECT_EQ(f.core->frameBuffer().completedPasses(), 3);
    EXPECT_EQ(f.control.prepared, 1);
}

TEST(RenderLoop, ContinueKeepsTheImageAndRestoresThePassLimit) {
    LoopFixture f(2);
    int limitDuringContinue = -1;
    ScriptedWindow window({
        [&](StandaloneEnvironment& env) {
            waitUntil([&] { return f.renderDone(); });
            env.requestContinue();
        },
        [&](StandaloneEnvironment& env) {
            // The continued render has no pass limit: it goes on past the old one until the window closes.
            waitUntil([&] { return f.core->frameBuffer().completedPasses() >= 4; });
            // Has to be read during the pass, since the old limit of 2 is back once render
            // returns.
            limitDuringContinue = f.passLimit();
            env.windowClosed();
        },
    });
    f.env.setWindow(&window);
    f.env.render(false);
    EXPECT_EQ(window.passes(), 2u);
    EXPECT_EQ(limitDuringContinue, 0);
    EXPECT_EQ(f.passLimit(), 2);
    EXPECT_GE(f.core->frameBuffer().completedPasses(), 4); // not cleared
    EXPECT_EQ(f.control.prepared, 1);                      // a continued pass is not prepared afresh
}

TEST(RenderLoop, EachStartRendersAfreshOnAClearedBuffer) {
    LoopFixture f(2);
    // Two restarts after the first render make three passes and three preparations. The buffer
    // ends at 2 completed passes and not 6, because each start clears it.
    auto startAgain = [&](StandaloneEnvironment& env) {
        waitUntil([&] { return f.renderDone(); });
        env.requestStart();
    };
    ScriptedWindow window({startAgain, startAgain, [&](StandaloneEnvironment& env) {
                               waitUntil([&] { return f.renderDone(); });
                               env.windowClosed();
                           }});
    f.env.setWindow(&window);
    f.env.render(false);
    EXPECT_EQ(window.passes(), 3u);
    EXPECT_EQ(f.control.prepared, 3);
    EXPECT_EQ(f.core->frameBuffer().completedPasses(), 2);
}

TEST(RenderLoop, ClosingTheWindowEndsTheLoopWhateverWasAskedBefore) {
    LoopFixture f(0);
    // Ten minutes per tile is far beyond the hang guard, so a render that was not cancelled could
    // not finish by itself in time.
    f.control.tileTime = 600s; // only the cancel ends the render
    ScriptedWindow window({[&](StandaloneEnvironment& env) {
        // Makes sure a render is really under way when the close arrives.
        waitUntil([&] { return f.control.tilesStarted > 0; });
        env.requestStart();
        env.windowClosed();
        env.requestContinue(); // too late: the window is gone
    }});
    f.env.setWindow(&window);
    f.env.render(false);
    EXPECT_EQ(window.passes(), 1u);
    EXPECT_EQ(f.core->frameBuffer().completedPasses(), 0);
    EXPECT_TRUE(f.ctx.saveOutputs);
}

TEST(RenderLoop, ARenderErrorReachesTheMainThread) {
    for (const bool silent : {true, false}) {
        LoopFixture f(3);
        f.control.failAtTile = 0;
        // The step refers to the window that is still being constructed here. This works because
        // the step is only stored now and runs later, inside render. In the silent round it does
        // not run at all, hence 0 passes.
        ScriptedWindow window({[&](StandaloneEnvironment&) { window.waitForEndPass(); }});
        f.env.setWindow(&window);
        try {
            f.env.render(silent);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "tile renderer failed");
        }
        EXPECT_FALSE(f.env.thread.busy());
        EXPECT_EQ(window.passes(), silent ? 0u : 1u);
    }
}

TEST(RenderLoop, AnErrorInTheEventLoopCancelsAndJoinsTheRender) {
    LoopFixture f(0);
    f.control.tileTime = 600s;
    ScriptedWindow window({[&](StandaloneEnvironment&) {
        waitUntil([&] { return f.control.tilesStarted > 0; });
        throw std::runtime_error("window failed");
    }});
    f.env.setWindow(&window);
    EXPECT_THROW(f.env.render(false), std::runtime_error);
    // Checked while the fixture is still alive, so the join must have happened inside render and
    // not in the fixture's destructor.
    EXPECT_FALSE(f.env.thread.busy());
}
