#pragma once
#include "StandaloneEnvironment.h"

namespace Brivel::Halvet {

/// The main thread's side of a render pass with the frame buffer window: the event loop runs, with the
/// 1000 ms progress timer and the window's three events bound to the application object, until one of
/// the events (or a failed render task) ends it.
class WxRenderLoopWindow final : public IRenderLoopWindow {
public:
    void runPass(StandaloneEnvironment& environment) override;
    /// Safe from any thread.
    void endPass() override;
    void yield() override;
};

} // namespace Brivel::Halvet
