/*
 * Holds the process-wide state of the library and creates its rendering cores and frame buffer
 * windows. One mutex guards the context, error window and window factory, which startup and the
 * setters store and shutdown clears. The two counters are atomic and are read without the lock.
 */
#include "HalvetCore/Core.h"

#include <atomic>
#include <mutex>

#include "Brivel/Exception.h"
#include "HalvetCore/PropertyDescriptor.h"
#include "core/NullVfb.h"
#include "core/RenderingCore.h"

namespace Brivel::Halvet {

ApplicationContext::ApplicationContext(Optional<int> applicationType, Io::Path path,
                                       Stack<PropertyDescriptor> additionalSettings)
    : mApplicationType(applicationType), mPath(std::move(path)),
      mAdditional(makeAutoPtr<Stack<PropertyDescriptor>>(std::move(additionalSettings))) {}

ApplicationContext::~ApplicationContext() = default;

// The default for cores without a preview; a core that supports one overrides it.
void IRenderingCore::setupMtlPreview(const MtlPreviewSetup&, const IMaterialSet*, int) {
    throw Exception("This core has no material preview");
}

namespace {
struct CoreState {
    std::mutex lock;
    SharedPtr<ApplicationContext> context;
    IErrorWindow* errorWindow = nullptr;
    Core::VfbFactory vfbFactory;
    std::atomic<int> startups{0};
    std::atomic<int> shutdowns{0};
};
// Built on first use, so it is ready even when called during the initialisation of other static
// objects.
CoreState& state() {
    static CoreState s;
    return s;
}
} // namespace

namespace Core {

void startup(SharedPtr<ApplicationContext> context) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Registration comes first: if it throws, the stored context and the startup count stay
    // unchanged. A null context is accepted and registers nothing.
    if (context) PropertyDescriptor::registerAdditional(context->additionalSettings());
    s.context = std::move(context);
    ++s.startups;
}

void shutdown() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.context.reset();
    s.errorWindow = nullptr;
    s.vfbFactory = nullptr;
    ++s.shutdowns;
}

SharedPtr<IRenderingCore> createInstance(SharedPtr<ISettings> settings, SharedPtr<ILogger> logger,
                                         const Brivel::String& name) {
    // Checked here so that a missing argument fails before a core is built.
    if (!settings || !logger) throw Exception("Core instance needs settings and a logger");
    return makeSharedPtr<RenderingCore>(std::move(settings), std::move(logger), name);
}

Brivel::String getLibVersion() { return "1.0.0"; }

// Returns a shared owner, so the context stays alive for the caller even if shutdown runs
// meanwhile.
SharedPtr<ApplicationContext> getApplicationContext() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.context;
}

IErrorWindow* getErrorWindow() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.errorWindow;
}

// Only the pointer is stored, without ownership, so the window must outlive its registration; null
// clears it.
void setErrorWindow(IErrorWindow* window) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.errorWindow = window;
}

void setVfbFactory(VfbFactory factory) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.vfbFactory = std::move(factory);
}

AutoPtr<IVfb> makeVfb(IRenderingCore& core) {
    // The factory is copied under the lock but called after its release. The mutex is not
    // recursive, so a factory that called back into these functions would otherwise deadlock.
    VfbFactory factory;
    {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.lock);
        factory = s.vfbFactory;
    }
    if (factory)
        if (AutoPtr<IVfb> vfb = factory(core)) return vfb;
    // Reached when no factory is set or the factory returns null, so callers get a usable object
    // either way.
    return makeAutoPtr<NullVfb>();
}

Brivel::String getHelpLink(int code) {
    if (code == -2) return "docs/conf.md";
    return Brivel::String();
}

int startupCount() { return state().startups; }
int shutdownCount() { return state().shutdowns; }

} // namespace Core
} // namespace Brivel::Halvet
