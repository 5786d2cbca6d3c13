#pragma once
#include "HalvetCore/Vfb.h"

namespace Brivel::Halvet {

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

} // namespace Brivel::Halvet
