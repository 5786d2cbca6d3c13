#include "BrivelWx/TitleProgress.h"

#include <wx/toplevel.h>

#include <algorithm>
#include <cmath>

#include "BrivelWx/WxString.h"

namespace Brivel::Wx {

void showProgressInTitle(WindowHandle window, const String& title, Optional<float> progress) {
    auto* w = dynamic_cast<wxTopLevelWindow*>(static_cast<wxWindow*>(window));
    if (!w) return;
    if (!progress) {
        w->SetTitle(toWx(title));
        return;
    }
    const float p = std::isfinite(*progress) ? std::clamp(*progress, 0.f, 1.f) : 0.f;
    w->SetTitle(toWx(String::number((long long)std::lround(p * 100.f)) + "% - " + title));
}

} // namespace Brivel::Wx
