#pragma once

namespace Brivel::Halvet {

/// The frame buffer window of a run.
class IFbWindow {
public:
    virtual ~IFbWindow() = default;
    /// Redraws the window from the frame buffer.
    virtual void update() = 0;
};

/// The window of a silent run: none.
class NoFbWindow final : public IFbWindow {
public:
    void update() override {}
};

} // namespace Brivel::Halvet
