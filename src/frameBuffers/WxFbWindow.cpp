#include "frameBuffers/WxFbWindow.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <atomic>

#include "Brivel/Exception.h"
#include "Brivel/Image.h"
#include "BrivelWx/App.h"
#include "HalvetCore/RenderStatus.h"
#include "frameBuffers/WindowEvents.h"

namespace Brivel::Halvet {

namespace {

/// Tone-mapped with alpha.
constexpr int SAVE_IMAGE_FLAGS = 0x13f;

/// Lets the core redraw the window when the frame buffer's image changes; the window is drawn on
/// the main thread only.
class FrameBufferCallbacks final : public IFrameBufferCallbacks {
public:
    explicit FrameBufferCallbacks(WxFbWindow& window) : mWindow(&window) {}
    void postEffectsRecomputed() override {
        if (wxIsMainThread()) {
            if (mWindow) mWindow->update();
            return;
        }
        if (!Wx::appExists()) return;
        // One redraw waits at a time, and it runs from a timer: passes of a small image end far faster than
        // the window redraws, and a call posted for each would keep the main thread from every other event.
        if (mQueued.exchange(true)) return;
        std::weak_ptr<FrameBufferCallbacks> self = mSelf;
        wxTheApp->CallAfter([self] {
            if (auto s = self.lock())
                if (s->mWindow) s->mWindow->scheduleUpdate();
        });
    }
    /// The window goes away: nothing reaches it after this (main thread).
    void detach() { mWindow = nullptr; }
    /// The waiting redraw starts (main thread): a pass that ends from now on asks for the next one.
    void redrawStarts() { mQueued = false; }

    std::weak_ptr<FrameBufferCallbacks> mSelf;

private:
    WxFbWindow* mWindow;
    std::atomic<bool> mQueued{false};
};

/// The delay of a redraw asked from another thread.
constexpr int REDRAW_DELAY_MS = 30;

IVfb& vfbOf(Context& ctx) { return *ctx.core->getVfb(); }
IFrameBuffer& frameBufferOf(Context& ctx) { return *ctx.core->getFrameBuffer(); }

String errorText(const std::exception& e) { return String(e.what()); }

/// A file name without its extension ("out.png" -> "out"; a name without one stays whole).
String baseNameOf(const String& fileName, const String& extension) {
    if (extension.empty()) return fileName;
    return fileName.substr(0, fileName.size() - extension.size() - 1);
}

/// Makes an element name safe inside a file name: path separators and control characters become '_'.
/// The name always follows "base_", so it cannot leave the chosen folder.
String escapeFilename(const String& name) {
    String out;
    for (char32_t c : name) out += (c < 0x20 || c == 0x7f || c == U'/' || c == U'\\') ? U'_' : c;
    return out;
}

} // namespace

void showImageSaveError(const std::exception& error) {
    Wx::showOkDialog(nullptr, "Error", "Cannot save the image.\nReason: " + errorText(error), Wx::MessageIcon::Error);
}

// ---- WxFbWindow ----

class WxFbWindow::RedrawTimer final : public wxTimer {
public:
    explicit RedrawTimer(WxFbWindow& window) : mWindow(window) {}
    void Notify() override {
        static_cast<FrameBufferCallbacks&>(*mWindow.mFrameBufferCallbacks).redrawStarts();
        mWindow.update();
    }

private:
    WxFbWindow& mWindow;
};

WxFbWindow::WxFbWindow(Context& ctx) : mCtx(ctx), mCallbacks(makeSharedPtr<Callbacks>(ctx)) {
    auto fbCallbacks = makeSharedPtr<FrameBufferCallbacks>(*this);
    fbCallbacks->mSelf = fbCallbacks;
    mFrameBufferCallbacks = fbCallbacks;
    frameBufferOf(mCtx).setCallbacks(fbCallbacks);
    vfbOf(mCtx).setCallbacks(mCallbacks);
}

WxFbWindow::~WxFbWindow() {
    // The core may keep what it was given: take it back, so no later call reaches this window or the context.
    frameBufferOf(mCtx).setCallbacks(nullptr);
    vfbOf(mCtx).setCallbacks(nullptr);
    static_cast<FrameBufferCallbacks&>(*mFrameBufferCallbacks).detach();
}

void WxFbWindow::update() { vfbOf(mCtx).refresh(false); }

void WxFbWindow::scheduleUpdate() {
    if (!mRedraw) mRedraw = makeAutoPtr<RedrawTimer>(*this);
    if (!mRedraw->IsRunning()) mRedraw->StartOnce(REDRAW_DELAY_MS);
}

// ---- Callbacks ----

void WxFbWindow::Callbacks::windowClosed() { queueWindowEvent(EVT_VFB_CLOSED); }

void WxFbWindow::Callbacks::renderStartClicked(Start) { queueWindowEvent(EVT_START_RENDER); }

void WxFbWindow::Callbacks::renderStopClicked(bool abort) {
    mCtx.saveOutputs = !abort;
    if (abort)
        mCtx.core->cancelRender();
    else
        mCtx.core->stopRender(true);
}

void WxFbWindow::Callbacks::historyResumeFromFileClicked(const Io::Path& file) {
    if (file.empty()) return;
    IRenderingCore& core = *mCtx.core;
    if (core.getRenderStatus()->getStatus()) return; // a render is running
    try {
        // Loading replaces the buffer's content only when the whole dump has been read, so a failure
        // leaves the image as it was.
        auto history = core.getFrameBuffer()->loadHistory(file);
        if (!history) {
            Wx::showOkDialog(vfbOf(mCtx).getWindowHandle(), "Error",
                             "Cannot resume the render.\nReason: " + history.getError(), Wx::MessageIcon::Error);
            return;
        }
        core.getRenderStatus()->reset();
        core.getRenderStatus()->restore(history.value(), true);
    } catch (const std::exception& e) {
        Wx::showOkDialog(vfbOf(mCtx).getWindowHandle(), "Error", "Cannot resume the render.\nReason: " + errorText(e),
                         Wx::MessageIcon::Error);
        return;
    }
    queueWindowEvent(EVT_CONTINUE_RENDER);
}

Optional<WxFbWindow::Callbacks::SaveTarget> WxFbWindow::Callbacks::askSaveTarget() {
    const WindowHandle parent = vfbOf(mCtx).getWindowHandle();
    const Io::Path file = Wx::filenameSaveDlg(
        parent, "Save as",
        getImageFormatsFileDialogFilter(ImageFilterFeatures::ALL_IMAGES_ENTRY, ImageFilterFeatures::PER_FORMAT),
        Wx::FileDialogFlags::CONFIRM_OVERWRITE, Io::Path());
    if (file.empty()) return std::nullopt;
    const Optional<ImageFormat> format = getImageFormatFromFileName(file);
    if (!format)
        throw Exception("'" + file.genericStr() + "' does not end in the extension of a supported image format");
    const Optional<ImageSaveSettings> settings =
        Wx::ImageSaveSettingsDialog::requestSettingsFromUser(nullptr, *format, mSaveSettings);
    if (!settings) return std::nullopt;
    return SaveTarget{file, *format, *settings};
}

void WxFbWindow::Callbacks::saveClicked(const IFrameBuffer& frameBuffer, int element) {
    try {
        const Optional<SaveTarget> target = askSaveTarget();
        if (!target) return;
        const Bitmap image = frameBuffer.getImage(element, SAVE_IMAGE_FLAGS, 0);
        saveImage(target->file, RgbaImageIterator<false>(image), false, target->format, target->settings);
    } catch (const std::exception& e) {
        showImageSaveError(e);
    }
}

void WxFbWindow::Callbacks::saveAllClicked() {
    try {
        const Optional<SaveTarget> target = askSaveTarget();
        if (!target) return;
        const Io::Path directory = target->file.parentDirectory();
        const String extension = target->file.extension();
        const String base = baseNameOf(target->file.fileName(), extension);
        IFrameBuffer& fb = frameBufferOf(mCtx);
        bool failed = false;
        for (int element = -1; element < fb.getRenderElementCount(); ++element) {
            const Bitmap image = fb.getImage(element, SAVE_IMAGE_FLAGS, 0);
            const String suffix = element < 0 ? String() : "_" + escapeFilename(fb.getRenderElementName(element));
            const String name = base + suffix + (extension.empty() ? String() : "." + extension);
            try {
                saveImage(directory / Io::Path(name), RgbaImageIterator<false>(image), false, target->format,
                          target->settings);
            } catch (const std::exception& e) {
                if (!failed) showImageSaveError(e);
                failed = true;
            }
        }
    } catch (const std::exception& e) {
        showImageSaveError(e);
    }
}

void WxFbWindow::Callbacks::dumpVfbClicked() {
    try {
        const Io::Path file =
            Wx::filenameSaveDlg(vfbOf(mCtx).getWindowHandle(), "Save as", getHalvetExrFileDialogFilter(),
                                Wx::FileDialogFlags::CONFIRM_OVERWRITE, Io::Path());
        if (file.empty()) return;
        frameBufferOf(mCtx).dumpToFile(file, 0);
    } catch (const std::exception& e) {
        Wx::showOkDialog(vfbOf(mCtx).getWindowHandle(), "Error",
                         "Cannot dump the frame buffer.\nReason: " + errorText(e), Wx::MessageIcon::Error);
    }
}

} // namespace Brivel::Halvet
