#include <cstdlib>

#include "GuiFixture.h"

using namespace halvet_gui_test;

// Keeps a picture of the window during a render as an artefact of the test run.
TEST_F(WindowRun, ScreenshotDuringRender) {
    const std::filesystem::path out = std::filesystem::path(HALVET_ARTEFACT_DIR) / "frame-buffer-window.png";
    std::filesystem::create_directories(out.parent_path());
    std::filesystem::remove(out);
    int status = -1;
    renderWith({{1,
                 [&] {
                     vfb().refresh(true);
                     frame()->Raise();
                     frame()->Update();
                     wxTheApp->Yield(false);
                     const std::string cmd = "xwd -root -silent | convert xwd:- '" + out.string() + "'";
                     status = std::system(cmd.c_str());
                 }},
                {1, [this] { click("close"); }}});
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(fileExists(out));
    EXPECT_GT(std::filesystem::file_size(out), 1000u);
}
