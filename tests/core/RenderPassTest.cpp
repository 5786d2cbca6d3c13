/*
 * Tests the render loop of the core: how it counts passes, ends on a pass or time limit, reacts to
 * cancel and stop, reports progress and resumes. Most tests use a fixture whose control object
 * sets how long a tile takes, what it yields and whether it fails, while its counters show how far
 * the work has come. Tests that interfere with a running render start it through BackgroundRender,
 * wait for a visible sign of progress, act, and then call finish before looking at the results.
 * After a cancel, prepareRenderPass has to come before the next render.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

#include "Brivel/Exception.h"
#include "support/CoreFixture.h"
#include "support/Process.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace std::chrono_literals;
using halvet_test::CoreFixture;

namespace {

/// Generous bound for a render that must end by itself; not a speed check.
constexpr auto HANG_GUARD = 60s;

/// Runs the core's render on another thread.
struct BackgroundRender {
    // Must stay declared before done: members are initialised in this order, and the thread
    // started for done uses core at once. That thread also keeps a pointer to this object, so the
    // object must not be moved while rendering.
    RenderingCore& core;
    std::future<void> done;
    explicit BackgroundRender(RenderingCore& c)
        : core(c), done(std::async(std::launch::async, [this] { core.render(); })) {}
    /// Waits with the hang guard; false (after cancelling) when the render did not end.
    bool finish() {
        if (done.wait_for(HANG_GUARD) != std::future_status::ready) {
            core.cancelRender();
            done.wait();
            return false;
        }
        // Besides fetching the end of the render, get throws again whatever the render threw on
        // its thread.
        done.get();
        return true;
    }
};

// Polls every millisecond and also returns, without saying so, when the guard time is over.
// Callers therefore check afterwards what they waited for.
void waitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + HANG_GUARD;
    while (!condition() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
}

Bitmap rawImage(RenderingCore& core, int element = -1) { return core.frameBuffer().getImage(element, 0x139); }

// Compares bits, which is stricter than comparing floats: 0 and -0 count as different. The sizes
// are checked first so that memcmp stays inside both buffers.
bool sameBits(const Bitmap& a, const Bitmap& b) {
    return a.width == b.width && a.height == b.height && a.pixels.size() == b.pixels.size() &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(float)) == 0;
}

} // namespace

TEST(RenderPass, RendersThePassLimitAndAveragesThePassesInsideTheRegion) {
    CoreFixture f(70, 40, 1, 3);
    // The region includes its first corner and excludes its second, so x runs from 5 to 68 and y
    // from 3 to 37. The probes below sit on both sides of these edges.
    f.core->getFrameBuffer()->setResolution({70, 40}, {5, 3}, {69, 38});
    f.control.passValues = true;
    f.core->render();
    EXPECT_EQ(f.core->frameBuffer().completedPasses(), 3);
    EXPECT_EQ(f.core->passesRendered(), 3);
    EXPECT_EQ(f.control.prepared, 1);
    EXPECT_FALSE(f.core->getRenderStatus()->getStatus().has_value());

    for (int element : {-1, 0}) {
        const Bitmap image = rawImage(*f.core, element);
        ASSERT_EQ(image.width, 70);
        ASSERT_EQ(image.height, 40);
        struct Probe {
            Pixel p;
            float expected;
        };
        // Samples 1, 2 and 3 average to 2 inside the region; outside it nothing was rendered.
        for (const Probe& probe : {Probe{{5, 3}, 2.f}, Probe{{68, 37}, 2.f}, Probe{{37, 35}, 2.f}, Probe{{4, 3}, 0.f},
                                   Probe{{69, 37}, 0.f}, Probe{{5, 38}, 0.f}})
            EXPECT_FLOAT_EQ(image.at(probe.p.x, probe.p.y)[1], probe.expected) << probe.p.x << "," << probe.p.y;
    }

    // A further render with the same limit adds nothing; a higher limit goes on from pass 3.
    f.core->render();
    EXPECT_EQ(f.core->passesRendered(), 0);
    // No prepareRenderPass here: raising the limit alone lets the render go on, and the average
    // then takes in all five passes.
    f.setPassLimit(5);
    f.core->render();
    EXPECT_EQ(f.core->frameBuffer().completedPasses(), 5);
    EXPECT_FLOAT_EQ(rawImage(*f.core).at(10, 10)[0], 3.f); // (1 + 2 + 3 + 4 + 5) / 5
}

TEST(RenderPass, TimeLimitEndsAnUnlimitedRenderAndSilentProgressIsLoggedAtMostOncePerSecond) {
    // With a pass limit of 0 only the time limit can end this render.
    CoreFixture f(64, 64, 0, 0);
    f.control.tileTime = 20ms;
    f.setTimeLimit(2.f);
    f.core->setSilent(true);
    const auto start = std::chrono::steady_clock::now();
    BackgroundRender render(*f.core);
    waitUntil([&] { return f.core->getRenderStatus()->getStatus().has_value(); });
    // Copied while the render runs, because the status is empty again once it has ended. The
    // checks on it wait until the thread is finished.
    const auto status = f.core->getRenderStatus()->getStatus();
    ASSERT_TRUE(render.finish()) << "the time limit did not end the render";
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(f.core->frameBuffer().completedPasses(), 0);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(status->progress.has_value());
    EXPECT_GE(*status->progress, 0.f);
    EXPECT_LE(*status->progress, 1.f);

    int progressLines = 0;
    std::string last;
    for (const auto& line : f.logger->lines()) {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        if (line.rfind("Rendering pass ", 0) == 0) {
            ++progressLines;
            EXPECT_NE(line.find("elapsed 00:00:0"), std::string::npos) << line;
            EXPECT_NE(line.find("estimated left"), std::string::npos) << line;
        }
        last = line;
    }
    EXPECT_GE(progressLines, 1);
    // One line for each second begun: a render of 2.1 seconds may log up to 3.
    EXPECT_LE(progressLines, int(took) + 1);
    EXPECT_EQ(last.rfind("Rendering finished after ", 0), 0u) << last;
}

// Passes far shorter than the report interval still move the status on, pass by pass.
TEST(RenderPass, StatusFollowsFastPasses) {
    CoreFixture f(16, 16, 0, 0);
    BackgroundRender render(*f.core);
    waitUntil([&] {
        const auto status = f.core->getRenderStatus()->getStatus();
        return status && status->pass > 20;
    });
    const auto status = f.core->getRenderStatus()->getStatus();
    // The status was read before this call, as the end of the render clears it.
    f.core->cancelRender();
    ASSERT_TRUE(render.finish());
    ASSERT_TRUE(status.has_value()) << "the render ended by itself";
    EXPECT_GT(status->pass, 20);
    // The status may name the pass in progress, which is one more than those completed: at 21
    // shown, 20 may be done.
    EXPECT_LE(status->pass, f.core->frameBuffer().completedPasses() + 1);
}

// Fast passes are rendered several per work item; the pass limit still ends the render on its pass, and a
// cancel leaves tiles whose passes the next render completes.
TEST(RenderPass, FastPassesEndExactlyOnThePassLimit) {
    // Small, odd and large limits, so that a group of passes which does not fit the remainder
    // would overshoot on at least one of them.
    for (int limit : {1, 2, 37, 200}) {
        CoreFixture f(16, 16, 0, limit);
        f.core->render();
        EXPECT_EQ(f.core->frameBuffer().completedPasses(), limit);
        EXPECT_EQ(f.core->passesRendered(), limit);
        // The completed count alone would not reveal a tile that ran ahead, so each tile's own
        // count is compared with the limit.
        const Stack<int> passes = f.core->frameBuffer().tilePasses();
        EXPECT_TRUE(std::all_of(passes.begin(), passes.end(), [&](int p) { return p == limit; })) << "limit " << limit;
    }
}

TEST(RenderPass, WithAWindowNoProgressIsLogged) {
    CoreFixture f(32, 32, 0, 2);
    // Two passes over the single tile take about 1.2 seconds, long enough for a progress line to
    // fall due if logging were on.
    f.control.tileTime = 600ms;
    f.core->setSilent(false);
    f.core->render();
    EXPECT_TRUE(f.logger->lines().empty());
}

TEST(RenderPass, CancelFromAnotherThreadReturnsBeforeThePassEnds) {
    // Four tiles of 64x64 that each take far longer than the test: only a cancel can end the pass.
    CoreFixture f(64, 64, 0, 1);
    f.control.tileTime = 600s;
    BackgroundRender render(*f.core);
    // Waits for a tile to begin, so that the cancel meets a pass that is really under way.
    waitUntil([&] { return f.control.tilesStarted > 0; });
    f.core->cancelRender();
    ASSERT_TRUE(render.finish()) << "cancelRender did not end the render";
    EXPECT_EQ(f.core->frameBuffer().completedPasses(), 0);
    // Zero shows that the running tiles were broken off and not waited for.
    EXPECT_EQ(f.control.tilesFinished, 0);
    EXPECT_FALSE(f.core->getRenderStatus()->getStatus().has_value());
}

TEST(RenderPass, CancelWithNothingRenderingHoldsUntilTheNextPreparedPass) {
    CoreFixture f(32, 32, 0, 2);
    // Two cancels do not add up: the first render returns without a pass, and the single prepare
    // below lifts them both.
    f.core->cancelRender();
    f.core->cancelRender();
    f.core->render();
    EXPECT_EQ(f.core->frameBuffer().completedPasses(), 0);
    f.core->prepareRenderPass(false);
    f.core->render();
    EXPECT_EQ(f.core->frameBuffer().completedPasses(), 2);
}

TEST(RenderPass, StopFinishesThePassInProgress) {
    CoreFixture f(96, 32, 0, 0); // three tiles, no pass limit
    f.control.tileTime = 300ms;
    BackgroundRender render(*f.core);
    waitUntil([&] { return f.control.tilesStarted > 0; });
    // Sent while pass 1 runs: its three tiles are completed and no second pass is begun, hence
    // exactly one below.
    f.core->stopRender(true);
    ASSERT_TRUE(render.finish());
    EXPECT_EQ(f.core->frameBuffer().completedPasses(), 1);
}

TEST(RenderPass, ACancelledPassIsFinishedByTheNextRenderAsAnUninterruptedRenderWouldBe) {
    CoreFixture whole(96, 64, 1, 3);
    whole.core->render();

    CoreFixture cut(96, 64, 1, 3);
    // Slows the tiles down so that the cancel can arrive before all 18 (three passes of 6) are
    // done.
    cut.control.tileTime = 50ms;
    BackgroundRender render(*cut.core);
    waitUntil([&] { return cut.control.tilesFinished >= 8; }); // inside the second pass (6 tiles a pass)
    cut.core->cancelRender();
    ASSERT_TRUE(render.finish());
    // Guards the test itself: had the render already been complete, the comparison below would
    // prove nothing.
    ASSERT_LT(cut.core->frameBuffer().completedPasses(), 3);
    cut.control.tileTime = 0ms;
    cut.core->prepareRenderPass(false);
    cut.core->render();
    ASSERT_EQ(cut.core->frameBuffer().completedPasses(), 3);
    // Equal bits mean that the tiles finished before the cancel were neither lost nor counted
    // twice.
    EXPECT_TRUE(sameBits(rawImage(*cut.core), rawImage(*whole.core)));
    EXPECT_TRUE(sameBits(rawImage(*cut.core, 0), rawImage(*whole.core, 0)));
}

TEST(RenderPass, ADumpedRenderResumesToTheSameResult) {
    halvet_test::TempDir dir;
    const Io::Path dump(dir / "dump.exr");

    CoreFixture whole(80, 50, 2, 5);
    whole.core->render();

    CoreFixture first(80, 50, 2, 2);
    first.core->render();
    first.core->getFrameBuffer()->dumpToFile(dump, 0);

    CoreFixture resumed(80, 50, 2, 5);
    // The order matters: the buffer is emptied before the history is loaded, and the status is
    // reset before it is restored. The other way round would drop what had just been brought back.
    resumed.core->getFrameBuffer()->clear(0, 0, 0);
    auto history = resumed.core->getFrameBuffer()->loadHistory(dump);
    ASSERT_TRUE(history.hasValue()) << history.getError();
    EXPECT_EQ(history.value().passes, 2);
    resumed.core->getRenderStatus()->reset();
    resumed.core->getRenderStatus()->restore(history.value(), true);
    resumed.core->prepareRenderPass(false);
    resumed.core->render();

    // Passes 1 and 2 come from the dump, so only 3, 4 and 5 are rendered here.
    EXPECT_EQ(resumed.core->passesRendered(), 3);
    for (int element : {-1, 0, 1}) {
        EXPECT_TRUE(sameBits(rawImage(*resumed.core, element), rawImage(*whole.core, element))) << element;
        EXPECT_TRUE(sameBits(resumed.core->frameBuffer().getImage(element, 0x137),
                             whole.core->frameBuffer().getImage(element, 0x137)));
    }
}

TEST(RenderPass, ARendererFailureEndsTheRenderWithItsError) {
    CoreFixture f(64, 64, 0, 3);
    // A pass has four tiles and three passes need twelve, so the failure falls in the middle of
    // the render.
    f.control.failAtTile = 5;
    EXPECT_THROW(f.core->render(), std::runtime_error);
    // A failed render clears its status just as a completed one does.
    EXPECT_FALSE(f.core->getRenderStatus()->getStatus().has_value());
    EXPECT_LT(f.core->frameBuffer().completedPasses(), 3);
    // The core renders again afterwards.
    f.control.failAtTile = -1;
    f.core->prepareRenderPass(false);
    f.core->render();
    EXPECT_EQ(f.core->frameBuffer().completedPasses(), 3);
}

TEST(RenderPass, ByDefaultTheCoreRendersWithThePathTracer) {
    auto settings = makeSharedPtr<StandaloneSettings>();
    auto logger = makeSharedPtr<halvet_test::CollectingLogger>();
    // Built without the fixture, so no tile renderer is set and the core's default is used.
    RenderingCore core(settings, logger, "Empty");
    settings->set(CoreSetting::PASS_LIMIT, Property(2));
    core.getFrameBuffer()->setResolution({40, 30}, {0, 0}, {40, 30});
    core.prepareRenderPass(true);
    core.render();
    EXPECT_EQ(core.frameBuffer().completedPasses(), 2);
    // An empty scene under a black environment stays black and transparent.
    const Bitmap image = core.getFrameBuffer()->getImage(-1, 0x139);
    // ASSERT stops at the first wrong value; EXPECT would report one failure for each float of the
    // image.
    for (float v : image.pixels) ASSERT_EQ(v, 0.f);
}
