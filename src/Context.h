#pragma once
#include "Brivel/Common.h"
#include "Brivel/TaskbarProgress.h"
#include "HalvetCore/ColorOrMap.h"
#include "HalvetCore/Core.h"
#include "ResourceLibrary.h"
#include "StandaloneMaterial.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

/// What the scene reader noted of a render element it added to the frame buffer, for messages about its files.
struct RenderElementNote {
    String className; // as the scene wrote it
    String instanceName;
};

/// The run's shared state: the core instance and what the readers fill. Members are destroyed in the
/// reverse order: what the readers made goes before the core instance, the progress indicator last.
class Context {
public:
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    /// Makes the taskbar progress indicator on the application's top-level window, once; nothing without
    /// a window.
    void ensureInitTaskbarProgress(WindowHandle topLevelWindow) {
        if (topLevelWindow && !taskbarProgress) taskbarProgress = makeAutoPtr<TaskbarProgress>(topLevelWindow);
    }

    AutoPtr<TaskbarProgress> taskbarProgress;
    SharedPtr<IRenderingCore> core;
    /// Named maps of the material libraries; destroyed after the materials, before the core reference.
    ResourceLibrary<ColorOrMap> mapLibrary;
    /// Named materials of the material libraries.
    ResourceLibrary<StandaloneMaterial> materialLibrary;
    /// Scene node names to node identities, for every reader of the run.
    NodeNaming nodeNaming;
    /// One note per render element of the frame buffer, in its order.
    Stack<RenderElementNote> renderElementNotes;
    /// Cleared by the window's abort action: the "-o" outputs are then not saved.
    bool saveOutputs = true;
};

} // namespace Brivel::Halvet
