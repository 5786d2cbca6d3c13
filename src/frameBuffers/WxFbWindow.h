#pragma once
#include "Brivel/Common.h"
#include "BrivelWx/Dialogs.h"
#include "Context.h"
#include "HalvetCore/FrameBuffer.h"
#include "HalvetCore/Vfb.h"
#include "frameBuffers/IFbWindow.h"
#include "frameBuffers/WindowLoop.h"

namespace Brivel::Halvet {

/// The program's side of the core's frame buffer window: its callbacks save, dump and resume at once
/// and queue the render loop's events for the rest.
class WxFbWindow final : public IFbWindow {
public:
    class Callbacks final : public IVfbCallbacks {
    public:
        explicit Callbacks(Context& ctx) : mCtx(ctx) {}

        void windowClosed() override;
        void renderStartClicked(Start start) override;
        void renderStopClicked(bool abort) override;
        void historyResumeFromFileClicked(const Io::Path& file) override;
        void saveClicked(const IFrameBuffer& frameBuffer, int element) override;
        void saveAllClicked() override;
        void dumpVfbClicked() override;

        /// The save options chosen in this run, per format.
        Wx::SimpleSaveSettingsDefaultsProvider& saveSettings() { return mSaveSettings; }

    private:
        struct SaveTarget {
            Io::Path file;
            ImageFormat format;
            ImageSaveSettings settings;
        };
        /// Asks for the file and the options; empty when either dialog is cancelled.
        Optional<SaveTarget> askSaveTarget();

        Context& mCtx;
        Wx::SimpleSaveSettingsDefaultsProvider mSaveSettings;
    };

    explicit WxFbWindow(Context& ctx);
    /// Takes the callbacks back from the core, so that nothing reaches this window or the context later.
    ~WxFbWindow() override;
    WxFbWindow(const WxFbWindow&) = delete;
    WxFbWindow& operator=(const WxFbWindow&) = delete;

    void update() override;
    /// Redraws soon, from a timer (main thread): what the frame buffer asks from other threads comes here.
    void scheduleUpdate();
    Callbacks& callbacks() { return *mCallbacks; }
    /// What the render loop runs during each pass while this window is up.
    IRenderLoopWindow& renderLoop() { return mRenderLoop; }

private:
    class RedrawTimer;

    Context& mCtx;
    SharedPtr<Callbacks> mCallbacks;
    SharedPtr<IFrameBufferCallbacks> mFrameBufferCallbacks;
    WxRenderLoopWindow mRenderLoop;
    AutoPtr<RedrawTimer> mRedraw; // made at the first redraw asked from another thread, when wx is up
};

/// "Error" / "Cannot save the image.\nReason: " + the error's text.
void showImageSaveError(const std::exception& error);

} // namespace Brivel::Halvet
