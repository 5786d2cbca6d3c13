/*
 * Declares a core instance that shows no window and owns its scene, frame buffer, status and
 * window, handing them out as raw pointers that stay valid only as long as the core itself.
 * Settings and logger are shared with whoever created it. The frame buffer and the status each
 * guard their data with a mutex of their own, while the core's flags are atomics, so control calls
 * and status reads don't wait on each other.
 */
#pragma once
#include <atomic>
#include <mutex>

#include "HalvetCore/Core.h"
#include "HalvetCore/FrameBuffer.h"
#include "HalvetCore/RenderStatus.h"
#include "HalvetCore/CoreScene.h"
#include "HalvetCore/Vfb.h"

namespace Brivel::Halvet {

/// The core's frame buffer: accumulated final image and render elements.
class FrameBuffer final : public IFrameBuffer {
public:
    Bitmap getImage(int element, int flags, int reserved = 0) const override;
    void clear(int a = 0, int b = 0, int c = 0) override;
    void setCallbacks(SharedPtr<IFrameBufferCallbacks> callbacks) override;
    void dumpToFile(const Io::Path& file, int reserved = 0) override;
    Expected<FrameBufferHistory, Brivel::String> loadHistory(const Io::Path& file) override;
    Pixel getResolution() const override;
    void setResolution(Pixel size, Pixel regionStart, Pixel regionEnd) override;
    int getRenderElementCount() const override;
    const Brivel::String& getRenderElementName(int index) const override;
    void addRenderElement(const RenderElementData& data) override;

    Pixel regionStart() const;
    Pixel regionEnd() const;
    const Stack<RenderElementData>& renderElements() const { return mElements; }

private:
    // Mutable so that the const getters can lock it too.
    mutable std::mutex mLock;
    Pixel mSize{800, 600};
    // The default region covers the whole default image, 0,0 to 800,600, so the end lies one past
    // the last pixel (799, 599).
    Pixel mRegionStart{0, 0};
    Pixel mRegionEnd{800, 600};
    Stack<RenderElementData> mElements;
    // Runs parallel to mElements: entry i is the resolved display name of element i, stored so
    // that getRenderElementName can return a reference instead of building a string.
    Stack<Brivel::String> mElementNames;
    SharedPtr<IFrameBufferCallbacks> mCallbacks;
};

/// The window a headless core uses: it shows nothing.
class NullVfb final : public IVfb {
public:
    void show(bool) override {}
    void refresh(bool) override {}
    void setCallbacks(SharedPtr<IVfbCallbacks> c) override { mCallbacks = std::move(c); }
    WindowHandle getWindowHandle() override { return nullptr; }

private:
    SharedPtr<IVfbCallbacks> mCallbacks;
};

// Holds the latest progress snapshot, where an empty optional means there is nothing to report.
// Readers get a copy made under the lock, never a mix of two updates.
class RenderStatus final : public IRenderStatus {
public:
    Optional<RenderStatusInfo> getStatus() const override;
    void restore(const FrameBufferHistory& history, bool keepImage) override;
    void reset() override;
    void setStatus(Optional<RenderStatusInfo> s);

private:
    mutable std::mutex mLock;
    Optional<RenderStatusInfo> mStatus;
};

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
    void prepareRenderPass(bool fresh) override;
    void render() override;
    void onSceneLoadFailed() override;
    void cancelRender() override;
    void stopRender(bool finishPass) override;
    void onSettingsChanged() override;
    void setSilent(bool silent) override { mSilent = silent; }

    const Brivel::String& name() const { return mName; }
    bool sceneLoadFailed() const { return mSceneLoadFailed; }
    Scene& scene() { return mScene; }
    FrameBuffer& frameBuffer() { return mFrameBuffer; }

private:
    SharedPtr<ISettings> mSettings;
    SharedPtr<ILogger> mLogger;
    Brivel::String mName;
    Scene mScene;
    FrameBuffer mFrameBuffer;
    RenderStatus mStatus;
    // Declared after the scene, frame buffer and status, so it is destroyed before them.
    AutoPtr<IVfb> mVfb;
    std::atomic<bool> mSilent{false};
    // Raised by cancelRender, stopRender and the destructor, lowered by prepareRenderPass. Atomic
    // because cancelling is allowed from any thread.
    std::atomic<bool> mCancel{false};
    // Stays set across continued passes; only a fresh prepareRenderPass lowers it.
    std::atomic<bool> mSceneLoadFailed{false};
};

} // namespace Brivel::Halvet
