#pragma once
#include <atomic>

#include "Brivel/StandbyThread.h"
#include "Context.h"

namespace Brivel::Halvet {

/// The render environment: the standby thread the core renders on, and the render loop.
class StandaloneEnvironment {
public:
    enum State : int { START = 0, CONTINUE = 1, RENDERING = 2 };

    StandaloneEnvironment();
    ~StandaloneEnvironment();

    /// Renders until the loop ends (one pass when silent).
    void render(bool silent);

    static StandaloneEnvironment* instance;

    std::atomic<int> state{START};
    Context* context = nullptr;
    bool materialPreview = false;
    StandbyThread thread;

private:
    void renderTask();
};

} // namespace Brivel::Halvet
