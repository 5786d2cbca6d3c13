#include "GuiFixture.h"

#include <chrono>
#include <thread>

using namespace halvet_gui_test;

// Each sequence of window actions ends the render loop after the right passes, prepared the right way.
TEST_F(WindowRun, LoopEndsAfterTheRequestedPasses) {
    struct Case {
        const char* name;
        Stack<const char*> presses; // one press per finished pass, the last one ends the loop
        int renders, fresh, continued;
    };
    const Case cases[] = {
        {"close at once", {"close"}, 1, 0, 0},
        {"start then close", {"start", "close"}, 2, 1, 0},
        {"start twice then close", {"start", "start", "close"}, 3, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core->renders = core->freshPasses = core->continuedPasses = 0;
        StandaloneEnvironment::instance->state = StandaloneEnvironment::START;
        core->getVfb()->show(true);
        Stack<Step> steps;
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            const char* press = c.presses[i];
            steps.push_back({int(i) + 1, [this, press] { click(press); }});
        }
        renderWith(steps);
        EXPECT_EQ(core->renders, c.renders);
        EXPECT_EQ(core->freshPasses, c.fresh);
        EXPECT_EQ(core->continuedPasses, c.continued);
        EXPECT_FALSE(frame()->IsShown()) << "closing hides the window";
        EXPECT_FALSE(Wx::hasTopLevelWindow());
    }
}

// Stop keeps the outputs, abort discards them; both reach the core.
TEST_F(WindowRun, StopAndAbortDecideWhetherOutputsAreSaved) {
    struct Case {
        const char* press;
        bool saveOutputs;
        int stops, extraCancels;
    };
    for (const Case& c : {Case{"stop", true, 1, 0}, Case{"abort", false, 0, 1}}) {
        SCOPED_TRACE(c.press);
        ctx.saveOutputs = true;
        core->stops = core->cancels = 0;
        core->getVfb()->show(true);
        renderWith({{1, [&] { click(c.press); }}, {1, [this] { click("close"); }}});
        EXPECT_EQ(ctx.saveOutputs, c.saveOutputs);
        EXPECT_EQ(core->stops, c.stops);
        // Closing cancels, and the end of a pass cancels once more.
        EXPECT_EQ(core->cancels, 2 + c.extraCancels);
    }
}

// A resume that cannot load tells the user and neither continues nor loses the image.
TEST_F(WindowRun, FailedResumeShowsErrorAndDoesNotContinue) {
    dialogs.openAnswers = {Io::Path(dir / "missing.exr")};
    renderWith({{1, [this] { click("resume"); }}, {1, [this] { click("close"); }}});
    EXPECT_EQ(core->renders, 1);
    EXPECT_EQ(core->continuedPasses, 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].startsWith("Error|Cannot resume the render.\nReason: ")) << dialogs.messages[0];
}

// Resume with an empty path, or while a render runs, does nothing.
TEST_F(WindowRun, ResumeIgnoredWithoutFile) {
    renderWith({{1, [this] { window->callbacks().historyResumeFromFileClicked(Io::Path()); }},
                {1, [this] { click("resume"); }}, // the open dialog is cancelled
                {1, [this] { click("close"); }}});
    EXPECT_EQ(core->renders, 1);
    EXPECT_TRUE(dialogs.messages.empty());
}

// The status line tells the size and the pass; the progress timer makes the indicator on the shown window.
TEST_F(WindowRun, StatusLineAndTitleProgress) {
    renderWith({{1, [this] { vfb().refresh(true); }},
                {1, [this] { click("close"); }, [this] { return ctx.taskbarProgress != nullptr; }}});
    EXPECT_TRUE(vfb().statusText().startsWith("64 x 48 | ")) << vfb().statusText();
    ASSERT_NE(ctx.taskbarProgress, nullptr);
    EXPECT_EQ(ctx.taskbarProgress->window(), static_cast<void*>(frame()));

    auto* top = static_cast<wxTopLevelWindow*>(frame());
    const String title(Wx::WxVfb::TITLE);
    EXPECT_EQ(Wx::fromWx(top->GetTitle()), title) << "a finished render shows no progress";
    struct Case {
        Optional<float> progress;
        const char* prefix;
    };
    for (const Case& c : {Case{0.424f, "42% - "}, Case{7.f, "100% - "}, Case{-1.f, "0% - "}, Case{std::nullopt, ""}}) {
        Wx::showProgressInTitle(frame(), title, c.progress);
        EXPECT_EQ(Wx::fromWx(top->GetTitle()), c.prefix + title);
    }
}

// Once the program's window is gone, the core's window and frame buffer reach nothing of it.
TEST_F(WindowRun, DeletedWindowTakesItsCallbacksBack) {
    window.reset();
    click("start");
    click("saveAll");
    click("close");
    fb().clear(0, 0, 0); // would redraw through the frame buffer's callbacks
    wxTheApp->Yield(false);
    EXPECT_TRUE(dialogs.saveFilters.empty());
    EXPECT_TRUE(dialogs.messages.empty());
}

// A dump resumes: the next pass continues the loaded render, with no pass limit while it runs (so it
// runs until stopped) and the limit back afterwards.
TEST_F(WindowRun, DumpThenResumeContinues) {
    settings->set(CoreSetting::PASS_LIMIT, Property(3));
    const auto dump = dir / "dump.exr";
    dialogs.saveAnswers = {Io::Path(dump)};
    dialogs.openAnswers = {Io::Path(dump)};
    renderWith({{1, [this] { click("dump"); }},
                {1, [this] { click("resume"); }},
                {1, [this] { click("stop"); }, nullptr, true},
                {2, [this] { click("close"); }}});
    EXPECT_TRUE(dialogs.messages.empty()) << (dialogs.messages.empty() ? "" : dialogs.messages[0].toUtf8());
    EXPECT_TRUE(fileExists(dump));
    EXPECT_EQ(core->renders, 2);
    EXPECT_EQ(core->continuedPasses, 1);
    EXPECT_EQ(core->freshPasses, 0);
    EXPECT_EQ(core->passLimitDuringRender, 0);
    EXPECT_EQ(settings->get(CoreSetting::PASS_LIMIT).getInt(), 3);
}

// A dump that cannot be written is shown and the loop goes on.
TEST_F(WindowRun, FailedDumpIsShown) {
    dialogs.saveAnswers = {Io::Path(dir / "no" / "folder" / "dump.exr")};
    renderWith({{1, [this] { click("dump"); }}, {1, [this] { click("close"); }}});
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].startsWith("Error|Cannot dump the frame buffer.\nReason: ")) << dialogs.messages[0];
}

// Redraws asked from another thread far faster than the window can redraw (the passes of a small image)
// never keep the main thread from its other events: its timer goes on ticking while they are asked.
TEST_F(WindowRun, RedrawsAskedFromAnotherThreadLeaveTheEventLoopFree) {
    std::atomic<bool> asking{true};
    std::thread passes([&] {
        // One ask every 5 microseconds for at most 2 seconds: a starved loop still ends (after working off
        // what was asked meanwhile), so the test fails instead of hanging.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (auto next = std::chrono::steady_clock::now(); asking && next < end; next += std::chrono::microseconds(5)) {
            fb().clear(0, 0, 0);
            while (std::chrono::steady_clock::now() < next) {}
        }
        asking = false;
    });
    int ticks = 0;
    bool tickedWhileAsked = false;
    wxTimer ticker;
    ticker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (++ticks < 10) return;
        tickedWhileAsked = asking;
        ticker.Stop();
        Wx::exitEventLoop();
    });
    ticker.Start(20);
    Wx::runEventLoop();
    asking = false;
    passes.join();
    EXPECT_TRUE(tickedWhileAsked);
}
