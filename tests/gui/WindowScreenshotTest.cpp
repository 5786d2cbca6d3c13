#include <cstdlib>

#include "GuiFixture.h"

using namespace halvet_gui_test;

// Keeps a picture of the window during a render as an artefact of the test run.
TEST_F(WindowRun, ScreenshotDuringRender) {
    const std::filesystem::path out = std::filesystem::path(HALVET_ARTEFACT_DIR) / "frame-buffer-window.png";
    std::filesystem::create_directories(out.parent_path());
    std::filesystem::remove(out);
    // A render without a pass limit runs until it is aborted.
    settings->set(CoreSetting::PASS_LIMIT, Property(0));
    fb().setResolution({320, 240}, {0, 0}, {320, 240});
    int status = -1;
    String statusLine;
    renderWith({{0,
                 [&] {
                     vfb().refresh(true);
                     frame()->Raise();
                     frame()->Update();
                     wxTheApp->Yield(false);
                     const std::string cmd = "xwd -root -silent | convert xwd:- '" + out.string() + "'";
                     status = std::system(cmd.c_str());
                     statusLine = vfb().statusText();
                     click("abort");
                 },
                 nullptr, true},
                {1, [this] { click("close"); }}});
    EXPECT_NE(statusLine.find(String("| Pass ")), String::npos) << statusLine;
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(fileExists(out));
    EXPECT_GT(std::filesystem::file_size(out), 1000u);
}
