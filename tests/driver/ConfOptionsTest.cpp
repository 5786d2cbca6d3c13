/*
 * The test writes two small configuration files, runs applyConfOptions over a command line that
 * names them, and checks both the resulting store and the errors logged on the way. The fixture
 * registers the driver's properties around the test, since names such as image.width are found
 * through that shared registry.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "HalvetCore/Core.h"
#include "Standalone.h"
#include "StandaloneConfig.h"
#include "StandaloneSettings.h"
#include "support/Process.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {
// Keeps errors in the order they arrive, so the test can match them by index; ordinary messages
// are dropped.
struct Recorder final : ILogger {
    Stack<ErrorMsg> errors;
    void logMsg(const LogMsg&) override {}
    void logErrorMsg(const ErrorMsg& m) override { errors.push_back(m); }
};

struct ConfOptions : testing::Test {
    void SetUp() override { PropertyDescriptor::registerAdditional(ADDITIONAL_STANDALONE_PROPERTIES); }
    void TearDown() override { PropertyDescriptor::clearAdditional(); }
};
} // namespace

// "-c" files apply in command-line order over what the store held; each bad line is one error record.
TEST_F(ConfOptions, LaterFilesOverrideEarlierOnes) {
    halvet_test::TempDir dir;
    // The width goes to 100, stays there when "zero" is rejected, and becomes 200 through b.conf.
    // The height goes from 10 to 50, and the region end keeps its 7 because neither file names it.
    std::ofstream(dir / "a.conf") << "image.width = 100\nimage.height = 50\nimage.width = zero\n";
    std::ofstream(dir / "b.conf") << "image.width = 200\nno.such = 1\n";
    StandaloneSettings settings;
    settings.set(StandaloneSetting::IMAGE_HEIGHT, 10); // as if from the scene's own files
    settings.set(StandaloneSetting::REGION_END_X, 7);
    auto logger = makeSharedPtr<Recorder>();
    const String a((dir / "a.conf").string()), b((dir / "b.conf").string());
    // "-C" works like "-c", and the last "-c", with no file after it, adds no error.
    applyConfOptions({"scene.scn", "-c", a, "-silent", "-C", b, "-c"}, settings, logger);
    EXPECT_EQ(settings.get(StandaloneSetting::IMAGE_WIDTH), Property(200));
    EXPECT_EQ(settings.get(StandaloneSetting::IMAGE_HEIGHT), Property(50));
    EXPECT_EQ(settings.get(StandaloneSetting::REGION_END_X), Property(7));
    ASSERT_EQ(logger->errors.size(), 2u);
    EXPECT_EQ(logger->errors[0].text,
              "Configuration file '" + a + "' (line 3): image.width: 'zero' does not read as Int");
    EXPECT_EQ(logger->errors[1].text, "Configuration file '" + b + "' (line 2): Unknown setting 'no.such'");
    for (const auto& e : logger->errors) {
        EXPECT_EQ(e.kind, 1);
        EXPECT_EQ(e.code, -2);
        EXPECT_EQ(e.helpLink, Core::getHelpLink(-2));
    }
    // A file that cannot be read ends the run.
    EXPECT_THROW(applyConfOptions({"s.scn", "-c", String((dir / "missing.conf").string())}, settings, logger),
                 std::exception);
}
