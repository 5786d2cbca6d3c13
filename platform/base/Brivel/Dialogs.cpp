/*
 * Forwards dialog requests to one process-wide provider, and answers them without a window when no
 * provider is set or no display is found. The provider is not owned here, so it must outlive its
 * registration.
 */
#include "Brivel/Dialogs.h"

#include <atomic>
#include <cstdlib>

namespace Brivel {

namespace {
std::atomic<IDialogProvider*> gProvider{nullptr};
}

bool hasDisplay() {
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (d && *d) || (w && *w);
}

void setDialogProvider(IDialogProvider* provider) { gProvider = provider; }
IDialogProvider* dialogProvider() { return gProvider; }

Io::Path openFileDialog(const String& title, const String& filter, const Io::Path& startPath) {
    // Read once, so the null test and the call use the same pointer even if another thread
    // replaces it.
    IDialogProvider* p = gProvider;
    if (!p || !hasDisplay()) return Io::Path();
    return p->openFileDialog(title, filter, startPath).value_or(Io::Path());
}

void showCriticalErrorMessage(const String& title, const String& message) {
    IDialogProvider* p = gProvider;
    if (!p || !hasDisplay()) return;
    p->showCriticalErrorMessage(title, message);
}

} // namespace Brivel
