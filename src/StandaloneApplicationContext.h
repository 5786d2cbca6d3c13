#pragma once
#include "HalvetCore/Core.h"

namespace Brivel::Halvet {

/// Tells the core it is hosted by a windowed application with the driver's settings.
class StandaloneApplicationContext final : public ApplicationContext {
public:
    StandaloneApplicationContext();
};

} // namespace Brivel::Halvet
