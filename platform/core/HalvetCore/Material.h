#pragma once
#include <cstdint>

#include "Brivel/Common.h"

namespace Brivel::Halvet {

/// A material the core renders with (made from a material record).
class IMaterial {
public:
    virtual ~IMaterial() = default;
};

/// The core's material record of one material slot.
struct IMaterialSet {
    SharedPtr<IMaterial> material;
    SharedPtr<IMaterial> extra[3];
    std::uint8_t flags[4] = {0, 0, 0, 0};
};

} // namespace Brivel::Halvet
