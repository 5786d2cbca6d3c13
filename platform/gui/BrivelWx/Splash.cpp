#include "BrivelWx/Splash.h"

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/splash.h>

#include "BrivelWx/App.h"
#include "BrivelWx/WxString.h"

namespace Brivel::Wx {

namespace {
wxSplashScreen* gSplash = nullptr;

class Splash final : public wxSplashScreen {
public:
    using wxSplashScreen::wxSplashScreen;
    ~Splash() override {
        if (gSplash == this) gSplash = nullptr;
    }
};
} // namespace

Optional<String> showSplash(const Io::Path& picture) {
    if (!ensureApp()) return String("no display");
    wxImage image;
    {
        wxLogNull quiet; // a picture that does not load is reported to the caller, not in a message box
        if (!image.LoadFile(toWx(picture.nativeStr()), wxBITMAP_TYPE_JPEG) || !image.IsOk())
            return String("cannot load the JPEG picture '" + picture.genericStr() + "'");
    }
    closeSplash();
    gSplash = new Splash(wxBitmap(image), wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_NO_TIMEOUT, 10000, nullptr, wxID_ANY,
                         wxDefaultPosition, wxSize(256, 256), wxSIMPLE_BORDER | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP);
    yield();
    return std::nullopt;
}

void closeSplash() {
    if (!gSplash) return;
    wxSplashScreen* s = gSplash;
    gSplash = nullptr;
    s->Hide();
    s->Destroy();
}

bool splashShown() { return gSplash != nullptr; }

} // namespace Brivel::Wx
