/*
 * Guards the optional status with a mutex, so one thread can replace it while another takes a
 * copy; reset() empties it.
 */
#include "core/RenderStatus.h"

namespace Brivel::Halvet {

Optional<RenderStatusInfo> RenderStatus::getStatus() const {
    std::lock_guard<std::mutex> g(mLock);
    return mStatus;
}
void RenderStatus::restore(const FrameBufferHistory&, bool) {}
void RenderStatus::reset() { setStatus(std::nullopt); }
void RenderStatus::setStatus(Optional<RenderStatusInfo> s) {
    std::lock_guard<std::mutex> g(mLock);
    mStatus = std::move(s);
}

} // namespace Brivel::Halvet
