/*
 * Calls the driver's entry function runHalvet in this process with several command lines and looks
 * at the global state after each one. Help requests, refused arguments and a thrown error must all
 * leave the core as they found it.
 */
#include <gtest/gtest.h>

#include "HalvetCore/Core.h"
#include "Standalone.h"
#include "StandaloneEnvironment.h"
#include "support/Process.h"

using namespace Brivel;
using namespace Brivel::Halvet;

// Every way out of a run shuts the core down exactly once and leaves no environment behind.
TEST(RunHalvet, ShutsDownOnceOnEveryExit) {
    halvet_test::TempDir dir;
    const std::string missing = (dir / "missing.scn").string();
    struct Case {
        Stack<String> args;
        // When set, the run must throw and the code in the row is not looked at.
        bool raises;
        int code;
    };
    const Case cases[] = {
        {{"-?"}, false, 0},
        {{"-confHelp"}, false, 0},
        {{"-mtlPreview"}, false, 1},
        {{String(missing), "-splash"}, false, 1},
        {{String(missing), "-silent"}, true, 0},
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        // The counters cover the whole process and keep growing, so each run is judged by the
        // difference it makes.
        const int startups = Core::startupCount();
        const int shutdowns = Core::shutdownCount();
        if (c.raises) {
            EXPECT_ANY_THROW(runHalvet(c.args));
        } else {
            EXPECT_EQ(runHalvet(c.args), c.code);
        }
        EXPECT_EQ(Core::startupCount(), startups + 1);
        EXPECT_EQ(Core::shutdownCount(), shutdowns + 1);
        EXPECT_EQ(StandaloneEnvironment::instance, nullptr);
        EXPECT_EQ(Core::getApplicationContext(), nullptr);
    }
    // Ends the capture and drops the text, since only the state after each run matters here.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}
