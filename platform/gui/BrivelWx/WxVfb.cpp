#include "BrivelWx/WxVfb.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Brivel/ImageFormat.h"
#include "BrivelWx/App.h"
#include "BrivelWx/Dialogs.h"
#include "BrivelWx/WxString.h"
#include "HalvetCore/FrameBuffer.h"
#include "HalvetCore/RenderStatus.h"

namespace Brivel::Wx {

using namespace Brivel::Halvet;

namespace {
/// Tone-mapped, display-ready pixels without alpha.
constexpr int DISPLAY_IMAGE_FLAGS = 0x137;

String formatElapsed(double seconds) {
    const long long s = (long long)std::max(0.0, seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return String(buf);
}
} // namespace

class VfbFrame final : public wxFrame {
public:
    explicit VfbFrame(WxVfb& owner) : wxFrame(nullptr, wxID_ANY, WxVfb::TITLE), mOwner(owner), mTimer(this) {
        auto* controls = new wxPanel(this);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        mElements = new wxChoice(controls, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                 wxDefaultValidator, "element");
        row->Add(mElements, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
        addButton(controls, row, "start", "Start",
                  [this] { callbacks([](IVfbCallbacks& c) { c.renderStartClicked(IVfbCallbacks::Start::Fresh); }); });
        addButton(controls, row, "stop", "Stop",
                  [this] { callbacks([](IVfbCallbacks& c) { c.renderStopClicked(false); }); });
        addButton(controls, row, "abort", "Abort",
                  [this] { callbacks([](IVfbCallbacks& c) { c.renderStopClicked(true); }); });
        addButton(controls, row, "save", "Save", [this] {
            const int element = selectedElement();
            callbacks([&](IVfbCallbacks& c) { c.saveClicked(*mOwner.mCore.getFrameBuffer(), element); });
        });
        addButton(controls, row, "saveAll", "Save all",
                  [this] { callbacks([](IVfbCallbacks& c) { c.saveAllClicked(); }); });
        addButton(controls, row, "dump", "Dump", [this] { callbacks([](IVfbCallbacks& c) { c.dumpVfbClicked(); }); });
        addButton(controls, row, "resume", "Resume", [this] {
            const Io::Path file = filenameOpenDlg(static_cast<wxWindow*>(this), "Resume from file",
                                                  getHalvetExrFileDialogFilter(), Io::Path());
            if (!file.empty()) callbacks([&](IVfbCallbacks& c) { c.historyResumeFromFileClicked(file); });
        });
        addButton(controls, row, "close", "Close", [this] { Close(); });
        controls->SetSizer(row);

        mCanvas =
            new wxScrolledCanvas(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL, "canvas");
        mCanvas->SetBackgroundColour(wxColour(48, 48, 48));
        mCanvas->SetBackgroundStyle(wxBG_STYLE_PAINT);
        mCanvas->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });

        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(controls, 0, wxEXPAND);
        top->Add(mCanvas, 1, wxEXPAND);
        SetSizer(top);
        CreateStatusBar(1);

        mElements->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { reload(false); });
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { onClose(); });
        Bind(wxEVT_TIMER, &VfbFrame::onTimer, this);

        reload(true);
        Centre();
        mTimer.Start(1000);
    }

    /// The owner goes away: the window does nothing more until wx deletes it.
    void detach() {
        mTimer.Stop();
        mDetached = true;
        Unbind(wxEVT_TIMER, &VfbFrame::onTimer, this);
    }

    int selectedElement() const { return std::max(0, mElements->GetSelection()) - 1; }

    /// Copies the chosen element's image and the status from the core and redraws.
    void reload(bool full) {
        if (mDetached) return;
        IFrameBuffer& fb = *mOwner.mCore.getFrameBuffer();
        const int count = fb.getRenderElementCount();
        if (full || int(mElements->GetCount()) != count + 1) {
            const int keep = mElements->GetSelection();
            mElements->Clear();
            mElements->Append("Final image");
            for (int i = 0; i < count; ++i) mElements->Append(toWx(fb.getRenderElementName(i)));
            mElements->SetSelection(keep >= 0 && keep <= count ? keep : 0);
        }
        try {
            const Bitmap image = fb.getImage(selectedElement(), DISPLAY_IMAGE_FLAGS);
            mBitmap = toBitmap(image);
        } catch (const std::exception&) {
            mBitmap = wxBitmap();
        }
        const wxSize imageSize = mBitmap.IsOk() ? mBitmap.GetSize() : wxSize(0, 0);
        if (imageSize != mImageSize) fitTo(imageSize);
        mCanvas->SetVirtualSize(imageSize);
        mCanvas->SetScrollRate(10, 10);
        mStatus = status();
        SetStatusText(toWx(mStatus));
        mCanvas->Refresh(false);
    }

    String status() const {
        const Pixel size = mOwner.mCore.getFrameBuffer()->getResolution();
        String text = String::number((long long)size.x) + " x " + String::number((long long)size.y);
        const Optional<RenderStatusInfo> st = mOwner.mCore.getRenderStatus()->getStatus();
        if (!st) return text + " | Not rendering";
        text += " | Pass " + String::number((long long)st->pass) + " | Elapsed " + formatElapsed(st->elapsedSeconds);
        if (st->progress)
            text += " | " + String::number((long long)std::lround(std::clamp(*st->progress, 0.f, 1.f) * 100)) + "%";
        return text;
    }

    String mStatus;

private:
    void addButton(wxWindow* parent, wxSizer* row, const char* name, const char* label, Function<void()> action) {
        auto* b = new wxButton(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, name);
        b->Bind(wxEVT_BUTTON, [this, action](wxCommandEvent&) { guarded(action); });
        row->Add(b, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    }

    /// An error of an action is shown; it never reaches the event loop.
    void guarded(const Function<void()>& action) {
        try {
            action();
        } catch (const std::exception& e) {
            showOkDialog(static_cast<wxWindow*>(this), "Error", String(e.what()), MessageIcon::Error);
        } catch (...) {
            showOkDialog(static_cast<wxWindow*>(this), "Error", "Unknown error", MessageIcon::Error);
        }
    }

    void onTimer(wxTimerEvent&) { reload(false); }

    void callbacks(const Function<void(IVfbCallbacks&)>& call) {
        if (mDetached) return;
        SharedPtr<IVfbCallbacks> c = mOwner.mCallbacks; // kept alive while it runs
        if (c) call(*c);
    }

    void onClose() {
        if (mDetached) return;
        // The core owns the window: closing hides it and tells the host.
        if (IsShown()) {
            Hide();
            topLevelWindowClosed();
        }
        guarded([this] { callbacks([](IVfbCallbacks& c) { c.windowClosed(); }); });
    }

    /// A new image size: the window grows to show it whole, up to most of the screen.
    void fitTo(const wxSize& imageSize) {
        mImageSize = imageSize;
        const wxSize screen = wxGetDisplaySize();
        mCanvas->SetMinClientSize(
            wxSize(std::clamp(imageSize.x, 64, screen.x * 3 / 4), std::clamp(imageSize.y, 64, screen.y * 3 / 4)));
        Fit();
        mCanvas->SetMinClientSize(wxSize(64, 64));
    }

    static wxBitmap toBitmap(const Bitmap& image) {
        if (image.width <= 0 || image.height <= 0) return wxBitmap();
        wxImage out(image.width, image.height, false);
        unsigned char* rgb = out.GetData();
        auto to8 = [](float v) {
            return (unsigned char)std::lround(std::clamp(std::isfinite(v) ? v : 0.f, 0.f, 1.f) * 255.f);
        };
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const float* p = image.at(x, y);
                unsigned char* o = rgb + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 3;
                o[0] = to8(p[0]);
                o[1] = to8(p[1]);
                o[2] = to8(p[2]);
            }
        return wxBitmap(out);
    }

    void paint() {
        wxPaintDC dc(mCanvas);
        mCanvas->DoPrepareDC(dc);
        dc.SetBackground(wxBrush(mCanvas->GetBackgroundColour()));
        dc.Clear();
        if (mBitmap.IsOk()) dc.DrawBitmap(mBitmap, 0, 0);
    }

    WxVfb& mOwner;
    bool mDetached = false;
    wxTimer mTimer;
    wxChoice* mElements = nullptr;
    wxScrolledCanvas* mCanvas = nullptr;
    wxBitmap mBitmap;
    wxSize mImageSize{-1, -1};
};

WxVfb::WxVfb(IRenderingCore& core) : mCore(core) {}

WxVfb::~WxVfb() {
    if (mFrame) {
        VfbFrame* f = mFrame;
        mFrame = nullptr;
        if (f->IsShown()) topLevelWindowClosed();
        f->detach();
        f->Hide();
        f->Destroy();
    }
}

void WxVfb::show(bool visible) {
    if (visible && !mFrame) {
        if (!ensureApp()) return;
        mFrame = new VfbFrame(*this);
    }
    if (!mFrame || mFrame->IsShown() == visible) return;
    mFrame->Show(visible);
    if (visible) {
        topLevelWindowOpened();
        mFrame->Raise();
    } else {
        topLevelWindowClosed();
    }
}

void WxVfb::refresh(bool full) {
    if (!mFrame) return;
    if (!wxIsMainThread()) {
        // Bound to the frame, not to this object: a detached frame ignores it, a deleted one drops it.
        VfbFrame* frame = mFrame;
        frame->CallAfter([frame, full] { frame->reload(full); });
        return;
    }
    mFrame->reload(full);
}

void WxVfb::setCallbacks(SharedPtr<IVfbCallbacks> callbacks) { mCallbacks = std::move(callbacks); }

WindowHandle WxVfb::getWindowHandle() { return static_cast<wxWindow*>(mFrame); }

wxFrame* WxVfb::frame() const { return mFrame; }

String WxVfb::statusText() const { return mFrame ? mFrame->mStatus : String(); }

} // namespace Brivel::Wx
