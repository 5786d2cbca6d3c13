#include <unistd.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "GuiFixture.h"
#include "BrivelWx/Splash.h"
#include "Standalone.h"

using namespace halvet_gui_test;

namespace {

/// Runs in a scratch working directory, where the run's log file lands.
struct InDirectory {
    std::filesystem::path old = std::filesystem::current_path();
    explicit InDirectory(const std::filesystem::path& p) { std::filesystem::current_path(p); }
    ~InDirectory() { std::filesystem::current_path(old); }
};

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int shownTopLevelWindows() {
    int n = 0;
    for (wxWindow* w : wxTopLevelWindows)
        if (w->IsShown()) ++n;
    return n;
}

} // namespace

// A scene that fails to read after the splash and the window are up takes both down before the error
// leaves the run, so the error dialog that follows is never covered; a splash picture that does not load
// is only a warning in the log.
TEST(RunWithWindow, FailedSceneTakesSplashAndWindowDown) {
    halvet_test::TempDir dir;
    InDirectory cwd(dir.path);
    ASSERT_TRUE(Wx::ensureApp());
    wxImage picture(16, 16);
    ASSERT_TRUE(picture.SaveFile((dir / "splash.jpg").string(), wxBITMAP_TYPE_JPEG));
    std::ofstream(dir / "bad.scn") << "<notAScene/>";
    std::ofstream(dir / "broken.jpg") << "no picture";

    struct Case {
        const char* picture;
        bool warned;
    };
    for (const Case& c : {Case{"splash.jpg", false}, Case{"broken.jpg", true}}) {
        SCOPED_TRACE(c.picture);
        wxTheApp->Yield(false);
        const int before = shownTopLevelWindows();
        bool raised = false;
        testing::internal::CaptureStdout();
        try {
            runHalvet({String((dir / "bad.scn").string()), "-splash", String((dir / c.picture).string())});
        } catch (const std::exception&) {
            raised = true;
        }
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(raised);
        EXPECT_FALSE(Wx::splashShown());
        EXPECT_FALSE(Wx::hasTopLevelWindow());
        wxTheApp->Yield(false);
        EXPECT_EQ(shownTopLevelWindows(), before);
        EXPECT_EQ(StandaloneEnvironment::instance, nullptr);
    }
    const std::string log = readFile(dir / "HalvetStandalone_log.txt");
    const std::string warning = "Warning: the splash screen is not shown: cannot load the JPEG picture";
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << "only the broken picture warns";
}

namespace {

/// A small image of the example scene; a pass limit of 0 renders until stopped.
std::string writeSmallConf(const halvet_test::TempDir& dir, int passLimit) {
    const auto file = dir / "small.conf";
    std::ofstream(file) << "image.width = 64\nimage.height = 48\nprogressive.passLimit = " << passLimit << "\n";
    return file.string();
}

IRenderingCore* runningCore() {
    StandaloneEnvironment* env = StandaloneEnvironment::instance;
    return env && env->context && env->context->core ? env->context->core.get() : nullptr;
}

/// Presses a button of the core's frame buffer window.
void press(IRenderingCore& core, const char* name) {
    wxWindow* frame = static_cast<wxWindow*>(core.getVfb()->getWindowHandle());
    ASSERT_NE(frame, nullptr);
    wxWindow* b = wxWindow::FindWindowByName(name, frame);
    ASSERT_NE(b, nullptr) << name;
    wxCommandEvent e(wxEVT_BUTTON, b->GetId());
    e.SetEventObject(b);
    b->GetEventHandler()->ProcessEvent(e);
}

} // namespace

// The example scene renders in the window of a whole run: saved, stopped, resumed from a file that is no
// dump (shown, image kept, nothing continues), dumped, resumed from the dump, stopped again and closed;
// the "-o" output is written after the window closes.
TEST(RunWithWindow, ExampleSceneThroughTheWindowControls) {
    halvet_test::TempDir dir;
    InDirectory cwd(dir.path);
    ASSERT_TRUE(Wx::ensureApp());
    FakeDialogs dialogs;
    Wx::setDialogs(&dialogs);
    const auto all = dir / "all.png", dump = dir / "dump.exr", out = dir / "out.png";
    dialogs.saveAnswers = {Io::Path(all), Io::Path(dump)};
    dialogs.openAnswers = {Io::Path(all), Io::Path(dump)};

    Stack<float> beforeFailedResume;
    struct Press {
        const char* button;
        bool whileRendering;
        Function<void(IRenderingCore&)> after = nullptr;
    };
    const Press presses[] = {
        {"saveAll", true},
        {"stop", true},
        {"resume", false,
         [&](IRenderingCore& core) {
             ASSERT_EQ(dialogs.messages.size(), 1u);
             EXPECT_TRUE(dialogs.messages[0].startsWith("Error|Cannot resume the render.\nReason: ")) << dialogs.messages[0];
             EXPECT_EQ(core.getFrameBuffer()->getImage(-1, 0x131).pixels, beforeFailedResume) << "the image is kept";
             EXPECT_TRUE(std::any_of(beforeFailedResume.begin(), beforeFailedResume.end(), [](float v) { return v > 0; }));
             dialogs.messages.clear();
         }},
        {"dump", false},
        {"resume", false},
        {"stop", true},
        {"close", false},
    };
    std::size_t next = 0;
    int ticks = 0;
    wxTimer driver;
    driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        IRenderingCore* core = runningCore();
        if (!core) return;
        if (++ticks == 1500) {
            ADD_FAILURE() << "the run did not end; presses done: " << next;
            press(*core, "close");
        }
        const bool rendering = core->getRenderStatus()->getStatus().has_value();
        if (next >= std::size(presses) || rendering != presses[next].whileRendering) return;
        const Press& p = presses[next++];
        if (p.after) beforeFailedResume = core->getFrameBuffer()->getImage(-1, 0x131).pixels;
        press(*core, p.button);
        if (p.after) p.after(*core);
    });
    driver.Start(20);
    testing::internal::CaptureStdout();
    int code = -1;
    try {
        code = runHalvet({String(HALVET_EXAMPLES "/cornell/scene.scn"), "-c", String(writeSmallConf(dir, 0)), "-o",
                          String(out.string())});
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    testing::internal::GetCapturedStdout();
    driver.Stop();
    Wx::setDialogs(nullptr);

    EXPECT_EQ(code, 0);
    EXPECT_EQ(next, std::size(presses)) << "presses left undone";
    EXPECT_TRUE(dialogs.messages.empty()) << (dialogs.messages.empty() ? "" : dialogs.messages[0].toUtf8());
    EXPECT_FALSE(beforeFailedResume.empty());
    for (const auto& file : {all, dump, out}) EXPECT_TRUE(fileExists(file)) << file;
    EXPECT_FALSE(Wx::hasTopLevelWindow());
    EXPECT_EQ(StandaloneEnvironment::instance, nullptr);
}

// A silent run makes no window and asks nothing, even with a display.
TEST(RunWithWindow, SilentRunShowsNothing) {
    halvet_test::TempDir dir;
    InDirectory cwd(dir.path);
    ASSERT_TRUE(Wx::ensureApp());
    wxTheApp->Yield(false);
    FakeDialogs dialogs;
    Wx::setDialogs(&dialogs);
    const std::size_t windowsBefore = wxTopLevelWindows.GetCount();
    const auto out = dir / "out.png";
    testing::internal::CaptureStdout();
    int code = -1;
    try {
        code = runHalvet({String(HALVET_EXAMPLES "/cornell/scene.scn"), "-silent", "-c", String(writeSmallConf(dir, 1)), "-o",
                          String(out.string())});
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    testing::internal::GetCapturedStdout();
    Wx::setDialogs(nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fileExists(out));
    // A window made and destroyed would still be listed until the next idle time.
    EXPECT_EQ(wxTopLevelWindows.GetCount(), windowsBefore);
    EXPECT_TRUE(dialogs.saveFilters.empty());
    EXPECT_TRUE(dialogs.messages.empty());
}
