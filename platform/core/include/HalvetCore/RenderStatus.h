/*
 * Abstract interface for polling a render's progress, restoring from a frame buffer history and
 * resetting.
 */
#pragma once
#include "Brivel/Common.h"

namespace Brivel::Halvet {

struct FrameBufferHistory;

struct RenderStatusInfo {
    int pass = 0;
    double elapsedSeconds = 0;
    // Empty differs from 0, so test it before reading.
    Optional<float> progress; // 0..1
};

class IRenderStatus {
public:
    virtual ~IRenderStatus() = default;
    /// Engaged only while a render runs.
    virtual Optional<RenderStatusInfo> getStatus() const = 0;
    virtual void restore(const FrameBufferHistory& history, bool keepImage) = 0;
    virtual void reset() = 0;
};

} // namespace Brivel::Halvet
