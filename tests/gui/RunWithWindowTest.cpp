#include <unistd.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdlib>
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

/// The example scene at 64 x 48 unless told otherwise; a pass limit of 0 renders until stopped.
std::string writeSmallConf(const halvet_test::TempDir& dir, int passLimit, int width = 64, int height = 48) {
    const auto file = dir / "small.conf";
    std::ofstream(file) << "image.width = " << width << "\nimage.height = " << height
                        << "\nprogressive.passLimit = " << passLimit << "\n";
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

/// One press of a window button, once the render runs (or not) and, when given, the condition holds.
struct Press {
    const char* button;
    bool whileRendering;
    Function<void(IRenderingCore&)> before = nullptr;
    Function<void(IRenderingCore&)> after = nullptr;
    Function<bool(IRenderingCore&)> until = nullptr;
};

/// Runs the example scene with the window and the extra arguments while the presses are made in turn;
/// a run that does not end in time is closed and fails. Gives the run's exit code.
int runExampleWithWindow(const Stack<String>& extraArgs, const Stack<Press>& presses) {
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
        const Optional<RenderStatusInfo> status = core->getRenderStatus()->getStatus();
        if (next >= presses.size() || status.has_value() != presses[next].whileRendering) return;
        if (presses[next].until && !presses[next].until(*core)) return;
        const Press& p = presses[next++];
        if (p.before) p.before(*core);
        press(*core, p.button);
        if (p.after) p.after(*core);
    });
    driver.Start(20);
    Stack<String> args{String(HALVET_EXAMPLES "/cornell/scene.scn")};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    testing::internal::CaptureStdout();
    int code = -1;
    try {
        code = runHalvet(args);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    testing::internal::GetCapturedStdout();
    driver.Stop();
    EXPECT_EQ(next, presses.size()) << "presses left undone";
    EXPECT_FALSE(Wx::hasTopLevelWindow());
    EXPECT_EQ(StandaloneEnvironment::instance, nullptr);
    return code;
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
    const int code = runExampleWithWindow(
        {"-c", String(writeSmallConf(dir, 0)), "-o", String(out.string())},
        {
            {"saveAll", true},
            {"stop", true},
            {"resume", false,
             [&](IRenderingCore& core) { beforeFailedResume = core.getFrameBuffer()->getImage(-1, 0x131).pixels; },
             [&](IRenderingCore& core) {
                 ASSERT_EQ(dialogs.messages.size(), 1u);
                 EXPECT_TRUE(dialogs.messages[0].startsWith("Error|Cannot resume the render.\nReason: "))
                     << dialogs.messages[0];
                 EXPECT_EQ(core.getFrameBuffer()->getImage(-1, 0x131).pixels, beforeFailedResume)
                     << "the image is kept";
                 dialogs.messages.clear();
             }},
            {"dump", false},
            {"resume", false},
            {"stop", true},
            {"close", false},
        });
    Wx::setDialogs(nullptr);

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(dialogs.messages.empty()) << (dialogs.messages.empty() ? "" : dialogs.messages[0].toUtf8());
    EXPECT_TRUE(std::any_of(beforeFailedResume.begin(), beforeFailedResume.end(), [](float v) { return v > 0; }));
    for (const auto& file : {all, dump, out}) EXPECT_TRUE(fileExists(file)) << file;
}

// Keeps a picture of the window while it renders the example scene as an artefact of the test run; the
// status line and the title then show the pass and the progress.
TEST(RunWithWindow, ScreenshotDuringRender) {
    halvet_test::TempDir dir;
    InDirectory cwd(dir.path);
    ASSERT_TRUE(Wx::ensureApp());
    const std::filesystem::path shot = std::filesystem::path(HALVET_ARTEFACT_DIR) / "frame-buffer-window.png";
    std::filesystem::create_directories(shot.parent_path());
    std::filesystem::remove(shot);
    int status = -1;
    String statusLine, title;
    // A pass limit far out of reach: the render runs until aborted and has a progress.
    const int code =
        runExampleWithWindow({"-c", String(writeSmallConf(dir, 100000, 320, 240))},
                             {{"abort", true,
                               [&](IRenderingCore& core) {
                                   core.getVfb()->refresh(true);
                                   auto* frame = static_cast<wxTopLevelWindow*>(core.getVfb()->getWindowHandle());
                                   frame->Raise();
                                   frame->Update();
                                   wxTheApp->Yield(false);
                                   const std::string cmd = "xwd -root -silent | convert xwd:- '" + shot.string() + "'";
                                   status = std::system(cmd.c_str());
                                   statusLine = static_cast<Wx::WxVfb&>(*core.getVfb()).statusText();
                                   title = Wx::fromWx(frame->GetTitle());
                               },
                               nullptr,
                               [](IRenderingCore& core) {
                                   // A few passes in, and the progress timer has put the progress in the title.
                                   auto* frame = static_cast<wxTopLevelWindow*>(core.getVfb()->getWindowHandle());
                                   const auto status = core.getRenderStatus()->getStatus();
                                   return status && status->pass >= 3 && frame->GetTitle().EndsWith(Wx::WxVfb::TITLE) &&
                                          frame->GetTitle() != Wx::WxVfb::TITLE;
                               }},
                              {"close", false}});
    EXPECT_EQ(code, 0);
    EXPECT_NE(statusLine.find(String("| Pass ")), String::npos) << statusLine;
    EXPECT_TRUE(statusLine.endsWith("%")) << statusLine;
    EXPECT_TRUE(title.endsWith(String("% - ") + Wx::WxVfb::TITLE)) << title;
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(fileExists(shot));
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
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
        code = runHalvet({String(HALVET_EXAMPLES "/cornell/scene.scn"), "-silent", "-c", String(writeSmallConf(dir, 1)),
                          "-o", String(out.string())});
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
