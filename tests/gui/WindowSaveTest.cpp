#include "GuiFixture.h"

using namespace halvet_gui_test;

// Save writes the chosen element to the chosen file; save all writes every element beside it.
TEST_F(WindowRun, SaveAndSaveAllWriteTheChosenFiles) {
    const auto one = dir / "one.png";
    const auto all = dir / "all.tif";
    dialogs.saveAnswers = {Io::Path(one), Io::Path(all)};
    renderWith({{1, [this] { click("save"); }}, {1, [this] { click("saveAll"); }}, {1, [this] { click("close"); }}});
    EXPECT_TRUE(dialogs.messages.empty()) << (dialogs.messages.empty() ? "" : dialogs.messages[0].toUtf8());
    EXPECT_TRUE(fileExists(one));
    // The element names join with "_"; a separator inside a name stays inside the folder.
    for (const char* name : {"all.tif", "all_Alpha.tif", "all_z_depth.tif"})
        EXPECT_TRUE(fileExists(dir / name)) << name;
    EXPECT_FALSE(fileExists(dir / "all_z"));
    ASSERT_EQ(dialogs.saveFilters.size(), 2u);
    EXPECT_NE(dialogs.saveFilters[0].find(String("*.exr")), String::npos);
}

// Saving the same format twice offers the options chosen the first time; another format starts afresh.
TEST_F(WindowRun, SaveOptionsAreRememberedPerFormat) {
    const ImageSaveSettings chosen{0, 2};
    dialogs.saveAnswers = {Io::Path(dir / "a.exr"), Io::Path(dir / "b.exr"), Io::Path(dir / "c.tif")};
    dialogs.settingsAnswers = {chosen, std::nullopt, std::nullopt};
    renderWith({{1, [this] { click("save"); }},
                {1, [this] { click("save"); }},
                {1, [this] { click("save"); }},
                {1, [this] { click("close"); }}});
    ASSERT_EQ(dialogs.offeredSettings.size(), 3u);
    EXPECT_EQ(dialogs.offeredSettings[0].second, ImageSaveSettings{});
    EXPECT_EQ(dialogs.offeredSettings[1].first, ImageFormat::Exr);
    EXPECT_EQ(dialogs.offeredSettings[1].second, chosen);
    EXPECT_EQ(dialogs.offeredSettings[2].first, ImageFormat::Tiff);
    EXPECT_EQ(dialogs.offeredSettings[2].second, ImageSaveSettings{});
    // A cancelled options dialog saves nothing.
    EXPECT_TRUE(fileExists(dir / "a.exr"));
    EXPECT_FALSE(fileExists(dir / "b.exr"));
    EXPECT_FALSE(fileExists(dir / "c.tif"));
}

// Failures inside the callbacks become one error dialog each and never end the loop.
TEST_F(WindowRun, SaveErrorsAreShownAndTheLoopGoesOn) {
    const auto noFolder = dir / "no" / "such" / "folder";
    dialogs.saveAnswers = {Io::Path(noFolder / "x.png"), Io::Path(noFolder / "y.png"), Io::Path(dir / "noformat.xyz")};
    renderWith({{1, [this] { click("save"); }},
                {1, [this] { click("saveAll"); }},
                {1, [this] { click("save"); }},
                {1, [this] { click("start"); }},
                {2, [this] { click("close"); }}});
    EXPECT_EQ(core->renders, 2);
    // Save all shows its first failure only.
    ASSERT_EQ(dialogs.messages.size(), 3u);
    for (const auto& m : dialogs.messages) EXPECT_TRUE(m.startsWith("Error|Cannot save the image.\nReason: ")) << m;
    EXPECT_NE(dialogs.messages[2].find(String("noformat.xyz")), String::npos);
}

// A cancelled file dialog does nothing.
TEST_F(WindowRun, CancelledSaveDialogsDoNothing) {
    renderWith({{1, [this] { click("save"); }},
                {1, [this] { click("saveAll"); }},
                {1, [this] { click("dump"); }},
                {1, [this] { click("close"); }}});
    EXPECT_EQ(dialogs.saveFilters.size(), 3u);
    EXPECT_TRUE(dialogs.messages.empty());
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename(), "HalvetStandalone_log.txt");
}
