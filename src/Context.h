#pragma once
#include "Brivel/Common.h"
#include "HalvetCore/ColorOrMap.h"
#include "HalvetCore/Core.h"
#include "ResourceLibrary.h"
#include "StandaloneMaterial.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

/// The run's shared state: the core instance and what the readers fill.
class Context {
public:
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    SharedPtr<IRenderingCore> core;
    /// Named maps of the material libraries; destroyed after the materials, before the core reference.
    ResourceLibrary<ColorOrMap> mapLibrary;
    /// Named materials of the material libraries.
    ResourceLibrary<StandaloneMaterial> materialLibrary;
    /// Scene node names to node identities, for every reader of the run.
    NodeNaming nodeNaming;
    /// Cleared by the window's abort action: the "-o" outputs are then not saved.
    bool saveOutputs = true;
};

} // namespace Brivel::Halvet
