/*
 * Checks the wx parts of the GUI one at a time: splash, error window, dialogs and the redraw of
 * the frame buffer window. State is process-wide: the splash, the installed dialogs and the count
 * of open top-level windows outlive a test, so each test puts back what it changes. Dialog calls
 * land in a FakeDialogs object, which hands out prepared answers and records what was asked. Work
 * from other threads is checked in two steps: join the thread and see that nothing has changed
 * yet, then let the main thread handle its events and look again.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <fstream>
#include <thread>

#include "Brivel/Dialogs.h"
#include "BrivelWx/App.h"
#include "BrivelWx/Dialogs.h"
#include "BrivelWx/ErrorWindow.h"
#include "BrivelWx/Gui.h"
#include "BrivelWx/Splash.h"
#include "GuiFixture.h"

using namespace halvet_gui_test;

namespace {
// Uses EXPECT because gtest's ASSERT macros need a function returning void; after a failed save
// the path is still returned.
std::string writeJpeg(const halvet_test::TempDir& dir) {
    EXPECT_TRUE(Wx::ensureApp());
    wxImage image(32, 32);
    image.SetRGB(wxRect(0, 0, 32, 32), 200, 40, 40);
    const std::string file = (dir / "splash.jpg").string();
    EXPECT_TRUE(image.SaveFile(file, wxBITMAP_TYPE_JPEG));
    return file;
}
} // namespace

// A picture that loads is shown until closed; one that does not is never shown and says why.
TEST(Splash, ShownOnlyWhenThePictureLoads) {
    halvet_test::TempDir dir;
    const std::string good = writeJpeg(dir);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // splash code opens the file.
    std::ofstream(dir / "broken.jpg") << "not a picture";
    struct Case {
        std::string file;
        bool shown;
    };
    // The second file exists but cannot be decoded, while the third is never created.
    for (const Case& c :
         {Case{good, true}, Case{(dir / "broken.jpg").string(), false}, Case{(dir / "none.jpg").string(), false}}) {
        SCOPED_TRACE(c.file);
        const Optional<String> problem = Wx::showSplash(Io::Path(String(c.file)));
        EXPECT_EQ(Wx::splashShown(), c.shown);
        EXPECT_EQ(problem.has_value(), !c.shown);
        if (problem) {
            EXPECT_NE(problem->find(String(c.file)), String::npos) << *problem;
        }
        // Also runs after the two failed loads, so closing with no splash up has to be harmless.
        Wx::closeSplash();
        EXPECT_FALSE(Wx::splashShown());
    }
}

// Every dialog, and the error window, first takes the splash away so it never covers them.
TEST(Splash, DialogsCloseIt) {
    halvet_test::TempDir dir;
    const std::string picture = writeJpeg(dir);
    FakeDialogs fake;
    Wx::setDialogs(&fake);
    const Stack<std::pair<const char*, Function<void()>>> openers = {
        {"ok dialog", [] { Wx::showOkDialog(nullptr, "t", "x", Wx::MessageIcon::Error); }},
        {"save dialog", [] { Wx::filenameSaveDlg(nullptr, "t", "f", 1, Io::Path()); }},
        {"open dialog", [] { Wx::filenameOpenDlg(nullptr, "t", "f", Io::Path()); }},
        {"error window",
         [] {
             // Without an open top-level window showError keeps no record and makes no frame, so
             // the splash would have no window to give way to.
             Wx::topLevelWindowOpened();
             Wx::WxErrorWindow w;
             w.showError(ErrorMsg{"boom", 1, 0, "", nullptr});
             Wx::topLevelWindowClosed();
         }},
    };
    for (const auto& [name, open] : openers) {
        SCOPED_TRACE(name);
        // An empty result means the picture is up. Each round shows it anew because the opener
        // before took it down.
        ASSERT_FALSE(Wx::showSplash(Io::Path(String(picture))));
        open();
        EXPECT_FALSE(Wx::splashShown());
    }
    Wx::setDialogs(nullptr);
}

// Records from any thread reach the list on the main thread; code -2 offers the configuration help.
TEST(ErrorWindow, ListsRecordsFromAnyThread) {
    ASSERT_TRUE(Wx::ensureApp());
    Wx::WxErrorWindow window;
    window.showError(ErrorMsg{"without a top-level window", 1, 0, "", nullptr});
    EXPECT_TRUE(window.records().empty());
    EXPECT_EQ(window.frame(), nullptr);

    Wx::topLevelWindowOpened();
    window.showError(ErrorMsg{"first", 1, 0, "", nullptr});
    // Joining first proves the worker's call has returned, so a count still at 1 means its record
    // is queued, not late.
    std::thread([&] { window.showError(ErrorMsg{"from a worker", 0, -2, "", nullptr}); }).join();
    ASSERT_EQ(window.records().size(), 1u) << "the worker's record waits for the main thread";
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(window.records().size(), 2u);
    EXPECT_EQ(window.records()[1].text, String("from a worker"));
    ASSERT_NE(window.frame(), nullptr);
    EXPECT_TRUE(window.frame()->IsShown());
    Wx::topLevelWindowClosed();

    // Code -2 leads to the configuration page and code 0 to no link; a link carried by the message
    // itself wins over the one for -2.
    EXPECT_NE(Wx::WxErrorWindow::helpLinkOf(window.records()[1]).find(String("docs/conf.md")), String::npos);
    EXPECT_TRUE(Wx::WxErrorWindow::helpLinkOf(window.records()[0]).empty());
    EXPECT_EQ(Wx::WxErrorWindow::helpLinkOf(ErrorMsg{"x", 1, -2, "https://example.org/h", nullptr}),
              String("https://example.org/h"));
}

// The base library's critical-error dialog goes through the GUI once it is installed.
TEST(Dialogs, CriticalErrorUsesTheGui) {
    FakeDialogs fake;
    Wx::setDialogs(&fake);
    Wx::installGui();
    showCriticalErrorMessage("Halvet Error", "it failed");
    fake.openAnswers = {Io::Path("/tmp/a.scn")};
    EXPECT_EQ(openFileDialog("Select", "*.scn", Io::Path()), Io::Path("/tmp/a.scn"));
    // Uninstalled before the ASSERT below, which leaves the test on failure while the global
    // pointer would still refer to this local object.
    Wx::setDialogs(nullptr);
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0], String("Halvet Error|it failed"));
}

// Formats without options are saved without asking; the others ask, starting from what was kept.
TEST(Dialogs, SaveSettingsDialogAsksOnlyFormatsWithOptions) {
    FakeDialogs fake;
    Wx::setDialogs(&fake);
    Wx::SimpleSaveSettingsDefaultsProvider kept;
    for (const auto& info : imageFormats()) {
        const Optional<ImageSaveSettings> s =
            Wx::ImageSaveSettingsDialog::requestSettingsFromUser(nullptr, info.format, kept);
        EXPECT_TRUE(s.has_value()) << info.name;
    }
    Wx::setDialogs(nullptr);
    Stack<ImageFormat> asked;
    for (const auto& o : fake.offeredSettings) asked.push_back(o.first);
    // The comparison is sensitive to order, so the list follows imageFormats(); a new format that
    // has options must be added here at its place.
    EXPECT_EQ(asked, (Stack<ImageFormat>{ImageFormat::Exr, ImageFormat::Jpeg, ImageFormat::Tiff}));
}

// A refresh asked from another thread is carried out on the main thread, and is dropped harmlessly when
// the core and its window are gone before it runs.
TEST(WindowRefresh, FromAnotherThread) {
    ASSERT_TRUE(Wx::ensureApp());
    for (bool coreGoesFirst : {false, true}) {
        SCOPED_TRACE(coreGoesFirst);
        Core::startup(makeSharedPtr<StandaloneApplicationContext>());
        Wx::installGui();
        auto settings = makeSharedPtr<StandaloneSettings>();
        halvet_test::TempDir dir;
        auto logger = makeSharedPtr<StandaloneLogger>(Io::Path(dir.path));
        SharedPtr<IRenderingCore> core = Core::createInstance(settings, logger, "Main");
        // A plain pointer to the core, which is why both branches clear it before they release the
        // core.
        settings->setChangeTarget(core.get());
        core->getFrameBuffer()->setResolution({40, 30}, {0, 0}, {40, 30});
        core->getVfb()->show(true);
        auto& vfb = static_cast<Wx::WxVfb&>(*core->getVfb());
        vfb.refresh(false);
        // The new size makes a redraw visible in the status line: it reads "40 x 30" until the
        // main thread has handled the worker's request, then "50 x 20".
        core->getFrameBuffer()->setResolution({50, 20}, {0, 0}, {50, 20});
        std::thread([&] { core->getVfb()->refresh(false); }).join();
        EXPECT_TRUE(vfb.statusText().startsWith("40 x 30")) << "not redrawn off the main thread";
        if (coreGoesFirst) {
            settings->setChangeTarget(nullptr);
            core.reset();
            // Runs the queued refresh with the core released. Passing means not crashing; vfb
            // belonged to the core and must not be read here.
            wxTheApp->Yield(false);
        } else {
            wxTheApp->Yield(false);
            EXPECT_TRUE(vfb.statusText().startsWith("50 x 20")) << vfb.statusText();
            settings->setChangeTarget(nullptr);
            core.reset();
        }
        Core::shutdown();
        wxTheApp->Yield(false);
    }
}
