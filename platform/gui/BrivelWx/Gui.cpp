#include "BrivelWx/Gui.h"

#include "Brivel/Dialogs.h"
#include "BrivelWx/App.h"
#include "BrivelWx/Dialogs.h"
#include "BrivelWx/ErrorWindow.h"
#include "BrivelWx/Splash.h"
#include "BrivelWx/WxVfb.h"

namespace Brivel::Wx {

namespace {

class WxDialogProvider final : public IDialogProvider {
public:
    Optional<Io::Path> openFileDialog(const String& title, const String& filter, const Io::Path& startPath) override {
        Io::Path p = filenameOpenDlg(nullptr, title, filter, startPath);
        if (p.empty()) return std::nullopt;
        return p;
    }
    void showCriticalErrorMessage(const String& title, const String& message) override {
        closeSplash();
        showOkDialog(nullptr, title, message, MessageIcon::Error);
    }
};

WxDialogProvider gProvider;

WxErrorWindow& errorWindow() {
    // Lives until the process ends, with the application object.
    static WxErrorWindow* w = new WxErrorWindow();
    return *w;
}

} // namespace

void installGui() {
    setDialogProvider(&gProvider);
    Halvet::Core::setVfbFactory([](Halvet::IRenderingCore& core) -> AutoPtr<Halvet::IVfb> {
        if (!hasDisplay()) return nullptr;
        return makeAutoPtr<WxVfb>(core);
    });
    Halvet::Core::setErrorWindow(&errorWindow());
}

} // namespace Brivel::Wx
