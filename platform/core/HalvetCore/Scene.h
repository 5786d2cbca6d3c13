#pragma once
#include "Brivel/Common.h"
#include "Brivel/Math.h"

namespace Brivel::Halvet {

/// The scene the core renders.
class IScene {
public:
    virtual ~IScene() = default;
};

} // namespace Brivel::Halvet
