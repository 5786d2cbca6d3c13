/*
 * Runs the frame buffer window against a real core and lets a test act on it while the render loop
 * is busy. The fixture wraps the core so that the calls reaching it are counted, and puts scripted
 * dialogs in place of interactive ones. A test queues dialog answers, then passes a list of steps
 * to renderWith, where a timer compares the pass count and the render status with the next step
 * and takes it when both fit. Setup and teardown order matters, because the environment, the
 * settings and the dialogs hook hold plain pointers to objects the fixture owns.
 */
#pragma once
// A run with the frame buffer window, in process: the real core behind a counting wrapper, scripted
// dialogs, and a driver that acts on the window while the render loop runs.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <atomic>
#include <deque>
#include <filesystem>

#include "Brivel/Dialogs.h"
#include "BrivelWx/App.h"
#include "BrivelWx/Dialogs.h"
#include "BrivelWx/Gui.h"
#include "BrivelWx/TitleProgress.h"
#include "BrivelWx/WxString.h"
#include "BrivelWx/WxVfb.h"
#include "Context.h"
#include "HalvetCore/CoreSettings.h"
#include "HalvetCore/FrameBuffer.h"
#include "HalvetCore/RenderStatus.h"
#include "HalvetCore/Vfb.h"
#include "StandaloneApplicationContext.h"
#include "StandaloneEnvironment.h"
#include "StandaloneLogger.h"
#include "StandaloneSettings.h"
#include "frameBuffers/WxFbWindow.h"
#include "support/Process.h"

namespace halvet_gui_test {

using namespace Brivel;
using namespace Brivel::Halvet;

/// Answers the dialogs from queues and records what they were asked.
struct FakeDialogs final : Wx::IDialogs {
    std::deque<Io::Path> saveAnswers, openAnswers;
    // An empty Optional placed in this queue is returned as it is, while an empty queue returns
    // the initial settings unchanged.
    std::deque<Optional<ImageSaveSettings>> settingsAnswers;
    Stack<std::pair<ImageFormat, ImageSaveSettings>> offeredSettings;
    Stack<String> saveFilters;
    Stack<String> messages; // title + "|" + text

    Io::Path saveFile(WindowHandle, const String&, const String& filter, int, const Io::Path&) override {
        saveFilters.push_back(filter);
        return pop(saveAnswers);
    }
    Io::Path openFile(WindowHandle, const String&, const String&, const Io::Path&) override { return pop(openAnswers); }
    Optional<ImageSaveSettings> editSaveSettings(WindowHandle, ImageFormat format,
                                                 const ImageSaveSettings& initial) override {
        offeredSettings.emplace_back(format, initial);
        if (settingsAnswers.empty()) return initial;
        // The answer is copied out first because pop_front destroys the element that front refers
        // to.
        Optional<ImageSaveSettings> a = settingsAnswers.front();
        settingsAnswers.pop_front();
        return a;
    }
    void showMessage(WindowHandle, const String& title, const String& text, Wx::MessageIcon) override {
        messages.push_back(title + "|" + text);
    }

private:
    static Io::Path pop(std::deque<Io::Path>& q) {
        // With no answer queued, the caller gets a default-constructed path, so a test only queues
        // the answers it cares about.
        if (q.empty()) return Io::Path();
        Io::Path p = q.front();
        q.pop_front();
        return p;
    }
};

/// Forwards to the real core and counts what the render loop asks of it.
class CountingCore final : public IRenderingCore {
public:
    explicit CountingCore(SharedPtr<IRenderingCore> inner) : mInner(std::move(inner)) {}
    SharedPtr<ISettings> getSettings() override { return mInner->getSettings(); }
    SharedPtr<ILogger> getLogger() override { return mInner->getLogger(); }
    IRenderStatus* getRenderStatus() override { return mInner->getRenderStatus(); }
    IVfb* getVfb() override { return mInner->getVfb(); }
    IScene* getScene() override { return mInner->getScene(); }
    IFrameBuffer* getFrameBuffer() override { return mInner->getFrameBuffer(); }
    void prepareRenderPass(bool fresh) override {
        ++(fresh ? freshPasses : continuedPasses);
        mInner->prepareRenderPass(fresh);
    }
    void render() override {
        // Read before forwarding, so it records the limit in force when this pass began, even if
        // the setting changes while the pass runs.
        passLimitDuringRender = mInner->getSettings()->get(CoreSetting::PASS_LIMIT).getInt();
        mInner->render();
        // Counted only after the inner call returns, so renders is the number of finished passes,
        // which is what Step::afterPasses is compared with.
        ++renders;
    }
    void onSceneLoadFailed() override { mInner->onSceneLoadFailed(); }
    void cancelRender() override {
        ++cancels;
        mInner->cancelRender();
    }
    void stopRender(bool finishPass) override {
        ++stops;
        mInner->stopRender(finishPass);
    }
    void onSettingsChanged() override { mInner->onSettingsChanged(); }
    void setSilent(bool silent) override { mInner->setSilent(silent); }

    // Atomic, so a thread other than the rendering one can read them during a pass. The pass limit
    // keeps its initial -2 until render is first called.
    std::atomic<int> renders{0}, freshPasses{0}, continuedPasses{0}, cancels{0}, stops{0}, passLimitDuringRender{-2};

private:
    SharedPtr<IRenderingCore> mInner;
};

/// One action on the window, taken once the given number of passes has finished rendering.
struct Step {
    int afterPasses;
    Function<void()> action;
    /// Also waited for, when given.
    Function<bool()> until = nullptr;
    /// Taken while the render of the next pass still runs, instead of after it.
    bool duringRender = false;
};

class WindowRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hasDisplay()) << "window tests run under xvfb-run";
        Core::startup(makeSharedPtr<StandaloneApplicationContext>());
        Wx::installGui();
        Wx::setDialogs(&dialogs);
        settings = makeSharedPtr<StandaloneSettings>();
        logger = makeSharedPtr<StandaloneLogger>(Io::Path(dir.path));
        inner = Core::createInstance(settings, logger, "Main");
        // Notifications go straight to the real core and bypass the counting wrapper. The target
        // can only be set now, since creating the core needs the settings first.
        settings->setChangeTarget(inner.get());
        core = makeSharedPtr<CountingCore>(inner);
        ctx.core = core;
        fb().setResolution({64, 48}, {0, 0}, {64, 48});
        auto addElement = [this](int type, const char* className, const char* instanceName) {
            RenderElementData e;
            e.type = type;
            e.className = className;
            e.instanceName = instanceName;
            fb().addRenderElement(e);
        };
        addElement(RenderElementType::ALPHA, "Alpha", "");
        // One element has an empty instance name and the other has a slash in its name, a
        // character that separates directories in a file path.
        addElement(RenderElementType::Z_DEPTH, "ZDepth", "z/depth");
        StandaloneEnvironment::instance = new StandaloneEnvironment();
        // The environment keeps a plain pointer to ctx, so it must be deleted while ctx still
        // exists; TearDown does that.
        StandaloneEnvironment::instance->context = &ctx;
        core->getVfb()->show(true);
        window = makeAutoPtr<WxFbWindow>(ctx);
        StandaloneEnvironment::instance->setWindow(&window->renderLoop());
    }

    void TearDown() override {
        // The environment points at a render loop owned by the window, so that pointer is cleared
        // before the window is destroyed.
        StandaloneEnvironment::instance->setWindow(nullptr);
        window.reset();
        delete StandaloneEnvironment::instance;
        StandaloneEnvironment::instance = nullptr;
        ctx.core.reset();
        core.reset();
        // The settings outlive the core here, so their plain pointer to it is cleared before the
        // last reference held by the fixture is dropped.
        if (settings) settings->setChangeTarget(nullptr);
        inner.reset();
        Wx::setDialogs(nullptr);
        Core::shutdown();
    }

    IFrameBuffer& fb() { return *inner->getFrameBuffer(); }
    // The cast is unchecked and holds only while the core's Vfb really is a WxVfb.
    Wx::WxVfb& vfb() { return static_cast<Wx::WxVfb&>(*inner->getVfb()); }
    wxWindow* frame() { return static_cast<wxWindow*>(inner->getVfb()->getWindowHandle()); }

    /// Presses one of the window's buttons by name.
    void click(const char* name) {
        wxWindow* b = wxWindow::FindWindowByName(name, frame());
        // A failed assertion returns from click only; the calling test carries on.
        ASSERT_NE(b, nullptr) << name;
        wxCommandEvent e(wxEVT_BUTTON, b->GetId());
        e.SetEventObject(b);
        // The handler runs inside this call, so its effects have happened by the time click
        // returns.
        b->GetEventHandler()->ProcessEvent(e);
    }

    /// Runs the render loop with the window while the steps act on it; a run that does not end in time
    /// is closed and fails.
    void renderWith(Stack<Step> steps) {
        std::size_t next = 0;
        int ticks = 0;
        wxTimer driver;
        driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            ++ticks;
            const bool rendering = inner->getRenderStatus()->getStatus().has_value();
            // The pass count is a minimum and covers the whole test, not just this renderWith
            // call. For example, afterPasses 1 with duringRender set fires while the second pass
            // or a later one runs. The until condition is evaluated last, only once the others
            // hold.
            if (next < steps.size() && core->renders >= steps[next].afterPasses &&
                rendering == steps[next].duringRender && (!steps[next].until || steps[next].until())) {
                // The index moves on before the action runs, so if the action pumps events and the
                // timer fires again, the same step is not taken twice.
                auto action = steps[next++].action;
                action();
            }
            // At 20 ms a tick this is about 30 seconds at the earliest. Testing for equality
            // reports the failure and presses close just once.
            if (ticks == 1500) {
                ADD_FAILURE() << "the render loop did not end; steps done: " << next;
                click("close");
            }
        });
        driver.Start(20);
        // Blocks until the render loop ends. The timer events arrive through the event loop, so
        // the steps advance only while events are being handled.
        StandaloneEnvironment::instance->render(false);
        driver.Stop();
        EXPECT_EQ(next, steps.size()) << "steps left undone";
    }

    // Members are destroyed in reverse order, so the logger, which TearDown does not reset, goes
    // before the directory it was given.
    halvet_test::TempDir dir;
    FakeDialogs dialogs;
    SharedPtr<StandaloneSettings> settings;
    SharedPtr<StandaloneLogger> logger;
    SharedPtr<IRenderingCore> inner;
    SharedPtr<CountingCore> core;
    Context ctx;
    AutoPtr<WxFbWindow> window;
};

inline bool fileExists(const std::filesystem::path& p) { return std::filesystem::exists(p); }

} // namespace halvet_gui_test
