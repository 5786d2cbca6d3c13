#pragma once
#include "HalvetCore/Property.h"

namespace Brivel::Halvet {

/// The core's integer-keyed settings.
class ISettings {
public:
    virtual ~ISettings() = default;
    virtual Property get(int id) const = 0;
    virtual void set(int id, const Property& value) = 0;
    virtual bool isGlobalProperty(int /*id*/) const { return false; }
};

} // namespace Brivel::Halvet
