#include <unistd.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/toplevel.h>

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
