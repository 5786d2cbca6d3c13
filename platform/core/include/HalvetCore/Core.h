#pragma once
#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"
#include "HalvetCore/Logger.h"
#include "HalvetCore/Settings.h"

namespace Brivel {
/// A native window handle; null when there is no window.
using WindowHandle = void*;
} // namespace Brivel

namespace Brivel::Halvet {

class IScene;
class IFrameBuffer;
class IVfb;
class IRenderStatus;
struct PropertyDescriptor;
struct MtlPreviewSetup;
struct IMaterialSet;

/// What the host application tells the core at start-up.
class ApplicationContext {
public:
    enum class WindowEvent { Activated, Deactivated, Closed };
    struct PaletteColor {
        std::uint8_t r, g, b;
    };

    ApplicationContext(Optional<int> applicationType, Io::Path path, Stack<PropertyDescriptor> additionalSettings);
    virtual ~ApplicationContext();

    virtual void topLevelWindowChanged(WindowHandle, WindowEvent) {}
    virtual void textEditFocusGained() {}
    virtual void textEditFocusLost() {}
    virtual WindowHandle getMainWindowHandle() { return nullptr; }
    virtual int getGlobalSpinnerPrecision() const { return 3; }
    virtual float getGlobalSpinnerClickSpeed() const { return 1.f; }

    const Optional<int>& applicationType() const { return mApplicationType; }
    const Io::Path& path() const { return mPath; }
    const Stack<PropertyDescriptor>& additionalSettings() const { return *mAdditional; }
    PaletteColor palette[8]{};

private:
    Optional<int> mApplicationType;
    Io::Path mPath;
    AutoPtr<Stack<PropertyDescriptor>> mAdditional;
};

/// One instance of the rendering core.
class IRenderingCore {
public:
    virtual ~IRenderingCore() = default;
    virtual SharedPtr<ISettings> getSettings() = 0;
    virtual SharedPtr<ILogger> getLogger() = 0;
    virtual IRenderStatus* getRenderStatus() = 0;
    virtual IVfb* getVfb() = 0;
    virtual IScene* getScene() = 0;
    virtual IFrameBuffer* getFrameBuffer() = 0;
    /// fresh: before the scene is read and before a restarted pass; false before a continued one.
    virtual void prepareRenderPass(bool fresh) = 0;
    /// Renders, blocking until done or stopped.
    virtual void render() = 0;
    virtual void onSceneLoadFailed() = 0;
    /// Ends the running render; safe when none runs and from any thread.
    virtual void cancelRender() = 0;
    /// Stops the running render after the pass in progress.
    virtual void stopRender(bool finishPass) = 0;
    virtual void onSettingsChanged() = 0;
    virtual void setSilent(bool silent) = 0;
    /// Replaces the scene with the material preview scene showing the first of `count` material sets
    /// (null or 0: nothing to show, which raises Exception).
    virtual void setupMtlPreview(const MtlPreviewSetup& setup, const IMaterialSet* materials, int count);
};

namespace Core {
void startup(SharedPtr<ApplicationContext> context);
void shutdown();
SharedPtr<IRenderingCore> createInstance(SharedPtr<ISettings> settings, SharedPtr<ILogger> logger,
                                         const Brivel::String& name);
Brivel::String getLibVersion();
/// The host's context given to startup (null outside a run).
SharedPtr<ApplicationContext> getApplicationContext();
/// The error window, when a GUI has installed one.
IErrorWindow* getErrorWindow();
void setErrorWindow(IErrorWindow* window);
/// Makes the frame buffer window of each new instance; without a factory the window shows nothing.
using VfbFactory = Function<AutoPtr<IVfb>(IRenderingCore&)>;
void setVfbFactory(VfbFactory factory);
AutoPtr<IVfb> makeVfb(IRenderingCore& core);
/// Link to the documentation of a help code (-2: the .conf format).
Brivel::String getHelpLink(int code);
/// How many times startup and shutdown were called in this process.
int startupCount();
int shutdownCount();
} // namespace Core

} // namespace Brivel::Halvet
