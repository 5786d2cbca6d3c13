/*
 * Runs the program from its argument list to an exit code: it starts the core and the GUI, then
 * answers a help, settings listing or material preview request, or renders one scene. For a
 * render, runHalvet creates the context and the logger and passes them in a RunScope to
 * renderScene, which loads the scene, applies the "-c" files over it, plans the outputs, renders
 * and saves. On return or error, the destructor of RunScope stops the render thread, releases the
 * objects and shuts the core down.
 */
#include "Standalone.h"

#include <clocale>
#include <iostream>

#include "Brivel/Dialogs.h"
#include "Brivel/Exception.h"
#include "Brivel/Vfs.h"
#include "BrivelWx/App.h"
#include "BrivelWx/Gui.h"
#include "BrivelWx/Splash.h"
#include "Context.h"
#include "HalvetCore/Conf.h"
#include "HalvetCore/CoreSettings.h"
#include "HalvetCore/FrameBuffer.h"
#include "HalvetCore/PropertyDescriptor.h"
#include "HalvetCore/Vfb.h"
#include "Main.h"
#include "MtlPreview.h"
#include "StandaloneApplicationContext.h"
#include "StandaloneConfig.h"
#include "StandaloneEnvironment.h"
#include "StandaloneOutputs.h"
#include "StandaloneLogger.h"
#include "StandaloneSettings.h"
#include "frameBuffers/IFbWindow.h"
#include "frameBuffers/WxFbWindow.h"
#include "parsers/ConfReport.h"
#include "parsers/ScnParserXml.h"

namespace Brivel::Halvet {

namespace {

constexpr const char* RENDER_STAMP = "Halvet %bn for Modara | %rpx (%z) | Camera: %v | Frame %n";

bool isExactly(const String& a, const char* b) { return a == String(b); }

/// Releases the run's objects in order and shuts the core down, on every way out.
struct RunScope {
    AutoPtr<IFbWindow> window;
    SharedPtr<StandaloneSettings> settings;
    SharedPtr<StandaloneLogger> logger;
    AutoPtr<Context> ctx;
    /// The message of the failure that ends the run: the log's last line (main writes it to standard error).
    Optional<String> failure;

    RunScope() = default;
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    // The explicit resets fix the order. Left to the language, the members would be destroyed in
    // reverse order of declaration and only after this body, which means after Core::shutdown.
    ~RunScope() {
        // The splash never stays up past the run, nor above the error dialog that may follow.
        Wx::closeSplash();
        // Nothing may render while the objects below go away.
        if (ctx && ctx->core) ctx->core->cancelRender();
        // The instance is still null when the run ends early, as when the file dialog is
        // cancelled. The join comes before the context is cleared because the render task reads
        // the context. The window pointer is cleared because the environment does not own the
        // window that is released next.
        if (StandaloneEnvironment::instance) {
            StandaloneEnvironment::instance->cancelAndJoin();
            StandaloneEnvironment::instance->context = nullptr;
            StandaloneEnvironment::instance->setWindow(nullptr);
        }
        window.reset();
        // Undoes the link made in renderScene, so settings that are still held elsewhere no longer
        // point at a core that is going away.
        if (settings) settings->setChangeTarget(nullptr);
        settings.reset();
        // A failure is recorded only when renderScene threw a standard exception; other runs add
        // no line here.
        if (logger && failure) logger->writeToFileOnly("ERROR: " + *failure);
        logger.reset();
        ctx.reset();
        delete StandaloneEnvironment::instance;
        StandaloneEnvironment::instance = nullptr;
        Core::shutdown();
    }
};

/// Everything from the core instance to the saved outputs, once the logger exists.
int renderScene(RunScope& run, const Stack<String>& args, const Io::Path& scenePath, bool silent,
                const Optional<Io::Path>& splash) {
    Context& ctx = *run.ctx;
    StandaloneEnvironment& env = *StandaloneEnvironment::instance;
    run.settings = makeSharedPtr<StandaloneSettings>();
    ctx.core = Core::createInstance(run.settings, run.logger, "Main");
    // The core needs the settings when it is created and the settings need the core as their
    // change target, so the link takes two steps.
    run.settings->setChangeTarget(ctx.core.get());
    run.settings->set(CoreSetting::RENDER_STAMP, Property(String(RENDER_STAMP)));
    // From here on the environment can reach the core: render() refuses to run without this
    // pointer, and cancelAndJoin uses it to stop a render.
    env.context = &ctx;

    IRenderingCore& core = *ctx.core;
    if (splash) {
        if (const Optional<String> problem = Wx::showSplash(*splash))
            core.getLogger()->log("Warning: the splash screen is not shown: " + *problem);
    }
    core.prepareRenderPass(true);
    if (!silent) core.getVfb()->show(true);

    try {
        SharedPtr<Io::VirtualFileSystem> fileSystem;
        Io::Path file;
        // A pack file becomes a file system of its own and the scene is read from it as
        // export.scn. Otherwise the scene's folder is the root and just the file name is passed
        // on: for "scenes/a.scn" the root is "scenes" and the file "a.scn".
        if (Io::PackFileVfs::isPackFile(scenePath)) {
            fileSystem = makeSharedPtr<Io::PackFileVfs>(scenePath);
            file = Io::Path("export.scn");
        } else {
            fileSystem = makeSharedPtr<Io::DirectoryVfs>(scenePath.parentDirectory());
            file = Io::Path(scenePath.fileName());
        }
        ScnParserXml reader(file, core.getLogger(), fileSystem);
        reader.parse(&ctx);
    } catch (...) {
        // The core is told of the failed load while the exception is still in flight; the same
        // exception then goes on to runHalvet.
        core.onSceneLoadFailed();
        throw;
    }

    // Applied after the scene is parsed, so these files override its settings, and before the
    // values below are read, so they can change the image size and region too.
    applyConfOptions(args, *run.settings, core.getLogger());

    // Image size and region.
    auto intSetting = [&](int id) { return getSetting<int>(*run.settings, id); };
    const int width = intSetting(StandaloneSetting::IMAGE_WIDTH);
    const int height = intSetting(StandaloneSetting::IMAGE_HEIGHT);
    const int sx = intSetting(StandaloneSetting::REGION_START_X);
    const int sy = intSetting(StandaloneSetting::REGION_START_Y);
    const int ex = intSetting(StandaloneSetting::REGION_END_X);
    const int ey = intSetting(StandaloneSetting::REGION_END_Y);
    // Four zeros, which are the defaults, stand for the whole image: at 640 by 480 the region then
    // ends at 640, 480. Once one of the four is nonzero, they are passed on as they are.
    const bool whole = sx == 0 && sy == 0 && ex == 0 && ey == 0;
    core.getFrameBuffer()->setResolution({width, height}, {sx, sy}, whole ? Pixel{width, height} : Pixel{ex, ey});

    // Outputs that could not be saved are refused before anything renders.
    const Stack<OutputImage> outputs =
        args.size() >= 2 ? planOutputs(args, *core.getFrameBuffer(), ctx.renderElementNotes) : Stack<OutputImage>();

    Wx::closeSplash();
    if (silent) {
        // The environment gets no window in this case, so render() makes one pass and waits for
        // it.
        run.window = makeAutoPtr<NoFbWindow>();
    } else {
        auto window = makeAutoPtr<WxFbWindow>(ctx);
        // The environment keeps a plain pointer to the loop while run.window owns the window, so
        // the pointer must be cleared before the window is released, as ~RunScope does.
        env.setWindow(&window->renderLoop());
        run.window = std::move(window);
    }
    std::cout << std::endl << std::endl << std::flush;
    // Blocks until the render loop ends. An error of the render is raised from here, so nothing is
    // saved after a failed pass.
    env.render(silent);
    if (ctx.saveOutputs && args.size() >= 2) saveOutputs(outputs, *core.getFrameBuffer());
    return 0;
}

} // namespace

int runHalvet(Stack<String> args) {
    // With the "C" locale, the C library reads and prints numbers with a dot as the decimal sign,
    // whatever the user's system is set to.
    std::setlocale(LC_ALL, "C");
    Core::startup(makeSharedPtr<StandaloneApplicationContext>());
    Wx::installGui();
    // Declared right after the startup calls, so that a return or an exception below goes through
    // its destructor.
    RunScope run;

    // Without arguments the scene is chosen in a dialog and then treated as if it had been the one
    // argument given. Cancelling the dialog ends the run with exit code 1.
    if (args.empty()) {
        const Io::Path chosen =
            openFileDialog("Select Halvet scene to render", "Halvet XML Scene (*.scn)|*.scn", Io::Path());
        if (chosen.empty()) return 1;
        args.push_back(chosen.nativeStr());
    }

    // Created before the single-argument modes because the preview sets a flag on it; ~RunScope
    // deletes it.
    if (!StandaloneEnvironment::instance) StandaloneEnvironment::instance = new StandaloneEnvironment();
    StandaloneEnvironment& env = *StandaloneEnvironment::instance;

    // These modes are recognised only as the sole argument. With a second argument present, the
    // first one is taken as the scene path.
    if (args.size() == 1) {
        const String& a = args[0];
        if (isExactly(a, "/?") || isExactly(a, "-?") || a.equalsCi("/help")) {
            printUsage(std::cout);
            std::cout.flush();
            return 0;
        }
        if (a.equalsCi("-confHelp")) {
            std::cout << "Halvet Renderer Standalone - list of parameters:" << std::endl;
            printSettingsListing(std::cout);
            return 0;
        }
        if (a.equalsCi("-mtlPreview")) {
            env.materialPreview = true;
            // A standard exception from the preview, such as one for a malformed header, is
            // printed here and becomes exit code 1 instead of leaving runHalvet.
            try {
                doMtlPreview(Io::workingDirectory());
            } catch (const std::exception& e) {
                std::cerr << "ERROR: " << String(e.what()) << std::flush;
                return 1;
            }
            return 0;
        }
    }

    run.ctx = makeAutoPtr<Context>();

    bool silent = false;
    Optional<Io::Path> splash;
    // "-splash" takes the next argument as its path, and the last one given wins. As the final
    // argument, as in "scene.scn -splash", it has no value and ends the run before any scene is
    // loaded.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].equalsCi("-silent")) silent = true;
        if (args[i].equalsCi("-splash")) {
            if (i + 1 >= args.size()) {
                std::cerr << "ERROR: No value provided for -splash argument" << std::flush;
                return 1;
            }
            splash = Io::Path(args[i + 1]);
        }
    }
    if (!silent && !hasDisplay()) {
        std::cout << "No display available: rendering as with -silent" << std::endl;
        silent = true;
    }
    // Set after the display check, so the global flag and the value passed to renderScene agree.
    setSilentMode(silent);

    const Io::Path scenePath(args[0]);

    // If the log file cannot be opened for this empty directory, the logger itself tries the
    // per-user data directory.
    run.logger = makeSharedPtr<StandaloneLogger>(Io::Path());
    // Errors logged by other threads reach the error window through the main thread's event loop.
    run.logger->setMainThreadWaker([weak = std::weak_ptr<StandaloneLogger>(run.logger)] {
        // The logger stores this callback, so a shared pointer captured in it would keep the
        // logger alive for good. The weak pointer avoids that and makes an event that arrives
        // after the logger is gone do nothing.
        Wx::callAfter([weak] {
            if (auto logger = weak.lock()) logger->showPendingErrors();
        });
    });
    try {
        return renderScene(run, args, scenePath, silent, splash);
    } catch (const std::exception& e) {
        run.failure = String(e.what());
        throw;
    }
}

void applyConfOptions(const Stack<String>& args, ISettings& settings, const SharedPtr<ILogger>& logger) {
    // For "scene.scn -c a.conf -c b.conf" the files are parsed at i = 1 and i = 3. The bound i + 1
    // means that a final "-c" with no file after it is ignored.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (!args[i].equalsCi("-c")) continue;
        Conf::parse(
            Io::Path(args[i + 1]), 0, settings,
            [&logger](const String& message) { reportConfParseError(message, *logger); }, Conf::SecondCallback());
    }
}

void printSettingsListing(std::ostream& out) {
    PropertyDescriptor::enumerate([&](const PropertyDescriptor& d) {
        out << d.defaultValue.getAlignedTypeStr() << " " << d.name << "   (def: ";
        // A setting with a serializer lists its allowed values, and a serializer that offers no
        // list raises. Limits are printed only for Int and Float settings without one: image.width
        // shows its default 640, then 1 and 10000000.
        if (d.serializer) {
            const Optional<Stack<String>> allowed = d.serializer->getAllowedValues();
            if (!allowed) throw Exception("Internal error: the serializer of " + d.name + " lists no allowed values");
            out << d.serializer->toString(d.defaultValue) << ", allowed values: " << listToStr(*allowed, ", ", ", ");
        } else {
            out << getConfSerialization(d.defaultValue);
            if (d.type == PropertyType::Int || d.type == PropertyType::Float)
                out << ", min: " << getConfSerialization(d.minimum) << ", max: " << getConfSerialization(d.maximum);
        }
        out << ")" << std::endl;
    });
}

} // namespace Brivel::Halvet
