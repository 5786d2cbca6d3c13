#pragma once
#include <atomic>
#include <chrono>
#include <mutex>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include "HalvetCore/Core.h"
#include "HalvetCore/Material.h"
#include "HalvetCore/MtlPreviewSetup.h"
#include "HalvetCore/Vfb.h"
#include "core/FrameBuffer.h"
#include "core/RenderStatus.h"
#include "core/Scene.h"
#include "core/TileRenderer.h"

namespace Brivel::Halvet {

/// One core instance. `render` runs passes over the tiles of the render region on the core's worker
/// threads (oneTBB; setting 180 threads) until the pass limit (setting 175, 0 = none) or the time limit
/// (setting 176) is reached, or the render is stopped or cancelled. Each pass renders the tiles that lack it, so a
/// cancelled pass is finished by the next render.
class RenderingCore final : public IRenderingCore {
public:
    RenderingCore(SharedPtr<ISettings> settings, SharedPtr<ILogger> logger, Brivel::String name);
    ~RenderingCore() override;

    SharedPtr<ISettings> getSettings() override { return mSettings; }
    SharedPtr<ILogger> getLogger() override { return mLogger; }
    IRenderStatus* getRenderStatus() override { return &mStatus; }
    IVfb* getVfb() override { return mVfb.get(); }
    IScene* getScene() override { return &mScene; }
    IFrameBuffer* getFrameBuffer() override { return &mFrameBuffer; }
    /// Clears a cancel or stop request; fresh also has the renderer prepared again at the next render.
    void prepareRenderPass(bool fresh) override;
    /// Blocks until the limits are reached or the render is stopped or cancelled. Raises Exception when
    /// a render already runs, when the frame buffer cannot be allocated, and what the renderer raises.
    void render() override;
    void onSceneLoadFailed() override;
    /// The running render returns as soon as the tiles in flight have seen it; the pass in progress is
    /// not counted. Safe from any thread, also when nothing renders.
    void cancelRender() override;
    /// finishPass: the render ends after the pass in progress; false acts as cancelRender.
    void stopRender(bool finishPass) override;
    /// Takes the tone-mapping settings and tells the frame buffer's callbacks.
    void onSettingsChanged() override;
    void setSilent(bool silent) override { mSilent = silent; }
    void setupMtlPreview(const MtlPreviewSetup& setup, const IMaterialSet* materials, int count) override;

    /// The material preview this instance shows instead of its scene, if any.
    struct MtlPreview {
        MtlPreviewSetup setup;
        IMaterialSet material;
    };
    const Optional<MtlPreview>& mtlPreview() const { return mMtlPreview; }

    const Brivel::String& name() const { return mName; }
    bool sceneLoadFailed() const { return mSceneLoadFailed; }
    Scene& scene() { return mScene; }
    FrameBuffer& frameBuffer() { return mFrameBuffer; }
    /// Sets this instance's renderer (instead of the path tracer), prepared at the next render.
    void setTileRenderer(AutoPtr<ITileRenderer> renderer);
    /// Passes completed by the last or current render call.
    int passesRendered() const { return mPassesRendered; }

private:
    struct Limits {
        int passes = 0;     // 0 = none
        double seconds = 0; // 0 = none
    };
    void applyToneMapping();
    Limits readLimits() const;
    /// Renders the tiles that lack pass `pass`; false when it was cut short.
    /// How many passes, from `pass` on, one work item renders of its tile.
    static int passesPerItem(int pass, double secondsPerPass, double elapsed, const Limits& limits);
    /// Renders passes [pass, pass + count) of every tile; false when cancelled or out of time.
    bool runPasses(int pass, int count, std::chrono::steady_clock::time_point start, const Limits& limits,
                   double progressAtStart);
    void reportProgress(int pass, double elapsed, Optional<float> progress, double progressAtStart,
                        const Limits& limits);

    SharedPtr<ISettings> mSettings;
    SharedPtr<ILogger> mLogger;
    Brivel::String mName;
    Scene mScene;
    FrameBuffer mFrameBuffer;
    RenderStatus mStatus;
    AutoPtr<IVfb> mVfb;
    AutoPtr<ITileRenderer> mRenderer;
    bool mRendererSetHere = false;
    std::mutex mRenderLock;                    // held by render()
    AutoPtr<tbb::global_control> mParallelism; // lets the arena's slots all have workers
    AutoPtr<tbb::task_arena> mArena;           // made by render, for the thread setting
    int mArenaConcurrency = 0;
    int mSeed = 0;
    std::atomic<bool> mSilent{false};
    std::atomic<bool> mCancel{false};
    std::atomic<bool> mStopAfterPass{false};
    std::atomic<bool> mAbortPass{false};
    std::atomic<bool> mNeedPrepare{true};
    std::atomic<int> mPassesRendered{0};
    std::atomic<bool> mSceneLoadFailed{false};
    std::chrono::steady_clock::time_point mLastLog{};
    Optional<MtlPreview> mMtlPreview;
};

} // namespace Brivel::Halvet
