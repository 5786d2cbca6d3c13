#include "core/RenderingCore.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>

#include "Brivel/Exception.h"
#include "Brivel/Scheduler.h"
#include "HalvetCore/CoreSettings.h"
#include "HalvetCore/PropertyDescriptor.h"

namespace Brivel::Halvet {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

/// The render's seed, the same for every pass and tile: the renderer takes each pixel's numbers from it, the
/// pass and the pixel, so any threads and tiling and a resumed render give the image an uninterrupted one does.
std::uint64_t renderSeed(int seed) { return mix(std::uint64_t(std::uint32_t(seed))); }

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

/// How far a render is: by passes, by time, or by whichever is further; empty without limits.
Optional<float> progressOf(double passes, double elapsed, int passLimit, double timeLimit) {
    Optional<float> progress;
    if (passLimit > 0) progress = float(passes / passLimit);
    if (timeLimit > 0) progress = std::max(progress.value_or(0.f), float(elapsed / timeLimit));
    if (progress) progress = std::clamp(*progress, 0.f, 1.f);
    return progress;
}

String clockText(double seconds) {
    const long long s = (long long)(seconds + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return String(buf);
}

/// Passes a material preview of that quality renders: 1 at quality 0, 64 at quality 1, more above.
int previewPassCount(float quality) {
    if (!std::isfinite(quality) || quality <= 0) return 1;
    return std::clamp(int(std::lround(quality * 64.f)), 1, 4096);
}

} // namespace

RenderingCore::RenderingCore(SharedPtr<ISettings> settings, SharedPtr<ILogger> logger, Brivel::String name)
    : mSettings(std::move(settings)), mLogger(std::move(logger)), mName(std::move(name)) {
    mVfb = Core::makeVfb(*this);
}

RenderingCore::~RenderingCore() {
    cancelRender();
    // A render on another thread must be over before the members go.
    std::lock_guard<std::mutex> wait(mRenderLock);
}

void RenderingCore::prepareRenderPass(bool fresh) {
    mCancel = false;
    mStopAfterPass = false;
    mAbortPass = false;
    if (fresh) {
        mSceneLoadFailed = false;
        mNeedPrepare = true;
    }
}

void RenderingCore::setTileRenderer(AutoPtr<ITileRenderer> renderer) {
    std::lock_guard<std::mutex> g(mRenderLock);
    mRenderer = std::move(renderer);
    mRendererSetHere = mRenderer != nullptr;
    mNeedPrepare = true;
}

void RenderingCore::applyToneMapping() {
    ToneMapping t;
    t.exposure = getSetting<float>(*mSettings, CoreSetting::EXPOSURE);
    t.curve = ToneMappingOperator(getSetting<int>(*mSettings, CoreSetting::TONE_MAPPING_OPERATOR));
    t.contrast = getSetting<float>(*mSettings, CoreSetting::CONTRAST);
    t.saturation = getSetting<float>(*mSettings, CoreSetting::SATURATION);
    t.srgb = getSetting<bool>(*mSettings, CoreSetting::SRGB_OUTPUT);
    mFrameBuffer.setToneMapping(t);
}

RenderingCore::Limits RenderingCore::readLimits() const {
    if (mMtlPreview) return Limits{previewPassCount(mMtlPreview->setup.quality), 0.0};
    return Limits{std::max(getSetting<int>(*mSettings, CoreSetting::PASS_LIMIT), 0),
                  std::max(double(getSetting<float>(*mSettings, CoreSetting::TIME_LIMIT)), 0.0)};
}

void RenderingCore::setupMtlPreview(const MtlPreviewSetup& setup, const IMaterialSet* materials, int count) {
    if (!materials || count < 1 || !materials[0].material)
        throw Exception("The material preview has no material to show");
    mMtlPreview = MtlPreview{setup, materials[0]};
    mNeedPrepare = true;
}

void RenderingCore::render() {
    std::unique_lock<std::mutex> running(mRenderLock, std::try_to_lock);
    if (!running.owns_lock()) throw Exception("The core is already rendering");

    // A cancel that came before this call still counts (see cancelRender's order of writes).
    mAbortPass = false;
    if (mCancel) mAbortPass = true;

    mFrameBuffer.allocate();
    applyToneMapping();
    const int threads = getSetting<int>(*mSettings, CoreSetting::THREADS);
    const int concurrency = threads > 0 ? threads : Scheduler::threadCount();
    if (!mArena || mArenaConcurrency != concurrency) {
        // No slot is kept for the calling thread: it only waits (see runPasses).
        // Every slot needs a worker: allow as many as the arena has, or oneTBB warns and runs fewer.
        mParallelism.reset();
        mParallelism =
            makeAutoPtr<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                             std::size_t(std::max(concurrency, tbb::info::default_concurrency()) + 1));
        mArena = makeAutoPtr<tbb::task_arena>(concurrency, 0);
        mArenaConcurrency = concurrency;
    }
    mSeed = getSetting<int>(*mSettings, CoreSetting::RANDOM_SEED);
    if (mNeedPrepare) {
        if (!mRendererSetHere) mRenderer = createPathTracer();
        mRenderer->prepare(*this);
        mNeedPrepare = false;
    }

    struct Engaged {
        RenderingCore& core;
        explicit Engaged(RenderingCore& c) : core(c) { core.mFrameBuffer.setRendering(true); }
        ~Engaged() {
            core.mFrameBuffer.setRendering(false);
            core.mStatus.setStatus(std::nullopt);
        }
    } engaged(*this);

    const Clock::time_point start = Clock::now();
    mLastLog = start;
    mPassesRendered = 0;
    const int firstPass = mFrameBuffer.completedPasses();
    Limits limits = readLimits();
    const double progressAtStart = limits.passes > 0 ? std::min(1.0, double(firstPass) / limits.passes) : 0.0;
    mStatus.setStatus(RenderStatusInfo{firstPass + 1, mFrameBuffer.elapsedSeconds(),
                                       progressOf(firstPass, 0, limits.passes, limits.seconds)});

    const char* ending = "finished";
    double secondsPerPass = 0; // of the last passes, 0 before the first
    try {
        while (true) {
            if (mCancel) {
                ending = "cancelled";
                break;
            }
            if (mStopAfterPass) {
                ending = "stopped";
                break;
            }
            limits = readLimits();
            const int pass = mFrameBuffer.completedPasses();
            if (limits.passes > 0 && pass >= limits.passes) break;
            if (limits.seconds > 0 && secondsSince(start) >= limits.seconds) break;
            // Passes shorter than the in-pass report interval would otherwise leave the status at the first pass.
            const double elapsed = secondsSince(start);
            reportProgress(pass, elapsed, progressOf(pass, elapsed, limits.passes, limits.seconds), progressAtStart,
                           limits);
            const int count = passesPerItem(pass, secondsPerPass, elapsed, limits);
            const Clock::time_point batchStart = Clock::now();
            const bool whole = runPasses(pass, count, start, limits, progressAtStart);
            mFrameBuffer.notifyImageChanged();
            if (!whole) {
                if (mCancel) ending = "cancelled";
                break;
            }
            secondsPerPass = secondsSince(batchStart) / count;
            mPassesRendered += count;
        }
    } catch (...) {
        mFrameBuffer.addElapsedSeconds(secondsSince(start));
        throw;
    }
    const double elapsed = secondsSince(start);
    mFrameBuffer.addElapsedSeconds(elapsed);
    if (mSilent)
        mLogger->log("Rendering " + String(ending) + " after " +
                     String::number((long long)mFrameBuffer.completedPasses()) + " passes in " + clockText(elapsed));
}

int RenderingCore::passesPerItem(int pass, double secondsPerPass, double elapsed, const Limits& limits) {
    // Short passes are rendered several at a time per tile, so that one worker the machine pauses holds up
    // the others once a batch of about a tenth of a second instead of once a pass.
    constexpr double BATCH_SECONDS = 0.1;
    constexpr int MOST_PASSES = 16;
    if (!(secondsPerPass > 0)) return 1;
    int count = std::clamp(int(BATCH_SECONDS / secondsPerPass), 1, MOST_PASSES);
    if (limits.passes > 0) count = std::min(count, std::max(1, limits.passes - pass));
    if (limits.seconds > 0) count = std::min(count, std::max(1, int((limits.seconds - elapsed) / secondsPerPass)));
    return count;
}

bool RenderingCore::runPasses(int pass, int count, Clock::time_point start, const Limits& limits,
                              double progressAtStart) {
    const Stack<RenderTile> tiles = mFrameBuffer.tiles();
    const Stack<int> passes = mFrameBuffer.tilePasses();
    const int end = pass + count;
    // Each work item brings one tile up to `end`: from `pass`, or from where a cancelled batch left it.
    Stack<int> todo;
    std::size_t total = 0, doneBefore = 0;
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        doneBefore += std::size_t(std::clamp(passes[t] - pass, 0, count));
        if (passes[t] < end) {
            todo.push_back(int(t));
            total += std::size_t(end - std::max(passes[t], pass));
        }
    }
    const int elements = mFrameBuffer.getRenderElementCount();

    // The standby thread only waits: tile work runs on the arena's workers, off its small stack.
    struct Shared {
        std::atomic<std::size_t> done{0};
        std::mutex lock;
        std::condition_variable wake;
        bool finished = false;
        std::exception_ptr error;
    } shared;
    ITileRenderer& renderer = *mRenderer;
    const int seed = mSeed;
    mArena->enqueue([&] {
        try {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, todo.size(), 1),
                              [&](const tbb::blocked_range<std::size_t>& r) {
                                  TileSamples samples;
                                  for (std::size_t i = r.begin(); i != r.end(); ++i) {
                                      const int t = todo[i];
                                      for (int p = std::max(passes[std::size_t(t)], pass); p < end; ++p) {
                                          if (mAbortPass) return;
                                          samples.reset(tiles[std::size_t(t)], elements);
                                          renderer.renderTile(p, renderSeed(seed), samples, mAbortPass);
                                          if (mAbortPass) return;
                                          mFrameBuffer.accumulate(t, samples);
                                          ++shared.done;
                                      }
                                  }
                              });
        } catch (...) {
            mAbortPass = true;
            std::lock_guard<std::mutex> g(shared.lock);
            shared.error = std::current_exception();
        }
        std::lock_guard<std::mutex> g(shared.lock);
        shared.finished = true;
        shared.wake.notify_all(); // under the lock: `shared` lives only until the waiter sees `finished`
    });

    std::unique_lock<std::mutex> g(shared.lock);
    while (!shared.finished) {
        Clock::time_point next = Clock::now() + std::chrono::milliseconds(100);
        if (limits.seconds > 0) {
            const Clock::time_point deadline =
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
            if (Clock::now() >= deadline)
                mAbortPass = true;
            else
                next = std::min(next, deadline);
        }
        if (shared.wake.wait_until(g, next, [&] { return shared.finished; })) break;
        g.unlock();
        const double elapsed = secondsSince(start);
        const double done = pass + double(doneBefore + shared.done) / double(std::max<std::size_t>(tiles.size(), 1));
        const Optional<float> progress = progressOf(done, elapsed, limits.passes, limits.seconds);
        reportProgress(std::min(int(done), end - 1), elapsed, progress, progressAtStart, limits);
        g.lock();
    }
    if (shared.error) std::rethrow_exception(shared.error);
    return !mAbortPass && shared.done == total;
}

void RenderingCore::reportProgress(int pass, double elapsed, Optional<float> progress, double progressAtStart,
                                   const Limits& limits) {
    mStatus.setStatus(RenderStatusInfo{pass + 1, mFrameBuffer.elapsedSeconds() + elapsed, progress});
    if (!mSilent) return;
    const Clock::time_point now = Clock::now();
    if (now - mLastLog < std::chrono::seconds(1)) return;
    mLastLog = now;
    String line = "Rendering pass " + String::number((long long)pass + 1);
    if (limits.passes > 0) line += "/" + String::number((long long)limits.passes);
    line += ": elapsed " + clockText(elapsed);
    if (progress && *progress > progressAtStart) {
        double left = elapsed * (1.0 - *progress) / (*progress - progressAtStart);
        if (limits.seconds > 0) left = std::min(left, std::max(0.0, limits.seconds - elapsed));
        line += ", estimated left " + clockText(left);
    }
    mLogger->log(line);
}

void RenderingCore::onSceneLoadFailed() { mSceneLoadFailed = true; }

void RenderingCore::cancelRender() {
    // Request first, then the pass: a render starting meanwhile sees one of the two.
    mCancel = true;
    mAbortPass = true;
}

void RenderingCore::stopRender(bool finishPass) {
    if (finishPass)
        mStopAfterPass = true;
    else
        cancelRender();
}

void RenderingCore::onSettingsChanged() { applyToneMapping(); }

} // namespace Brivel::Halvet
