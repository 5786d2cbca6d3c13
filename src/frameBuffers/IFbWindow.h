#pragma once

namespace Brivel::Halvet {

/// The frame buffer window of a run.
class IFbWindow {
public:
    virtual ~IFbWindow() = default;
};

/// The window of a silent run: none.
class NoFbWindow final : public IFbWindow {};

} // namespace Brivel::Halvet
