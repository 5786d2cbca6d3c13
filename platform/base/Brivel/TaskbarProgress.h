#pragma once
#include "Brivel/Common.h"

namespace Brivel {

/// Shows a render's progress on the taskbar entry of a window. This platform's desktops have no common
/// way to do that, so it shows nothing; it only keeps what was asked.
class TaskbarProgress {
public:
    explicit TaskbarProgress(void* windowHandle) : mWindow(windowHandle) {}
    void setProgress(float fraction) { mProgress = fraction; }
    void setIndeterminate() { mProgress.reset(); }
    /// The last progress set; empty when indeterminate.
    const Optional<float>& progress() const { return mProgress; }
    void* window() const { return mWindow; }

private:
    void* mWindow;
    Optional<float> mProgress;
};

} // namespace Brivel
