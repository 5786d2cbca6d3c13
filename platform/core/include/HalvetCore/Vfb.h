#pragma once
#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "HalvetCore/Core.h"

namespace Brivel::Halvet {

class IFrameBuffer;

/// What the frame buffer window reports to its host; called on the main thread only.
class IVfbCallbacks {
public:
    enum class Start { Fresh };

    virtual ~IVfbCallbacks() = default;
    /// The user closed the window.
    virtual void windowClosed() = 0;
    virtual void renderStartClicked(Start start) = 0;
    /// abort false: the pass in progress finishes and the image is kept; true: the render is cancelled.
    virtual void renderStopClicked(bool abort) = 0;
    virtual void historyResumeFromFileClicked(const Io::Path& file) = 0;
    /// element -1 is the final image.
    virtual void saveClicked(const IFrameBuffer& frameBuffer, int element) = 0;
    virtual void saveAllClicked() = 0;
    virtual void dumpVfbClicked() = 0;
};

/// The frame buffer window.
class IVfb {
public:
    virtual ~IVfb() = default;
    virtual void show(bool visible) = 0;
    /// Redraws from the frame buffer; full also rebuilds the list of elements.
    virtual void refresh(bool full) = 0;
    virtual void setCallbacks(SharedPtr<IVfbCallbacks> callbacks) = 0;
    virtual WindowHandle getWindowHandle() = 0;
};

} // namespace Brivel::Halvet
