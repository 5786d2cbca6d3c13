#pragma once
#include "Brivel/Common.h"
#include "HalvetCore/Core.h"

namespace Brivel::Halvet {

/// What the frame buffer window reports to its host.
class IVfbCallbacks {
public:
    virtual ~IVfbCallbacks() = default;
};

/// The frame buffer window.
class IVfb {
public:
    virtual ~IVfb() = default;
    virtual void show(bool visible) = 0;
    virtual void refresh(bool full) = 0;
    virtual void setCallbacks(SharedPtr<IVfbCallbacks> callbacks) = 0;
    virtual WindowHandle getWindowHandle() = 0;
};

} // namespace Brivel::Halvet
