#pragma once
#include <mutex>

#include "HalvetCore/Core.h"
#include "HalvetCore/Settings.h"

namespace Brivel::Halvet {

/// The program's settings store: every setting of the core, checked against its descriptor.
/// Safe to use from several threads; the change target is told outside the store's lock.
class StandaloneSettings final : public ISettings {
public:
    StandaloneSettings();
    Property get(int id) const override;
    void set(int id, const Property& value) override;
    /// The core instance told of changes to settings that ask for it (not owned).
    void setChangeTarget(IRenderingCore* core);

private:
    mutable std::mutex mLock;
    Stack<std::pair<int, Property>> mValues; // sorted by id
    IRenderingCore* mTarget = nullptr;
};

} // namespace Brivel::Halvet
