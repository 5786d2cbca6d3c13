#pragma once
#include "HalvetCore/Core.h"
#include "HalvetCore/Vfb.h"

class wxFrame;

namespace Brivel::Wx {

class VfbFrame;

/// The core's frame buffer window: the image of the chosen element, a status line and the controls
/// that report to the IVfbCallbacks. The wx window is made when first shown.
class WxVfb final : public Halvet::IVfb {
public:
    explicit WxVfb(Halvet::IRenderingCore& core);
    ~WxVfb() override;
    WxVfb(const WxVfb&) = delete;
    WxVfb& operator=(const WxVfb&) = delete;

    void show(bool visible) override;
    /// Safe from any thread: a call off the main thread is carried out on it.
    void refresh(bool full) override;
    void setCallbacks(SharedPtr<Halvet::IVfbCallbacks> callbacks) override;
    WindowHandle getWindowHandle() override;

    /// The wx window, null until shown.
    wxFrame* frame() const;
    /// The text of the status line.
    String statusText() const;

    static inline const char* const TITLE = "Halvet Frame Buffer";

private:
    friend class VfbFrame;
    Halvet::IRenderingCore& mCore;
    SharedPtr<Halvet::IVfbCallbacks> mCallbacks;
    VfbFrame* mFrame = nullptr;
};

} // namespace Brivel::Wx
