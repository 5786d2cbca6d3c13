#pragma once
#include <mutex>

#include "HalvetCore/RenderStatus.h"

namespace Brivel::Halvet {

/// The state of the running render; engaged only while one runs.
class RenderStatus final : public IRenderStatus {
public:
    Optional<RenderStatusInfo> getStatus() const override;
    /// The frame buffer keeps a loaded history's passes and render time: nothing more to keep here.
    void restore(const FrameBufferHistory& history, bool keepImage) override;
    void reset() override;
    void setStatus(Optional<RenderStatusInfo> s);

private:
    mutable std::mutex mLock;
    Optional<RenderStatusInfo> mStatus;
};

} // namespace Brivel::Halvet
