#pragma once
#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"

namespace Brivel {

/// True when a display is available for windows and dialogs.
bool hasDisplay();

/// Implementations of the GUI part; without one (or without a display) dialogs answer empty.
class IDialogProvider {
public:
    virtual ~IDialogProvider() = default;
    virtual Optional<Io::Path> openFileDialog(const String& title, const String& filter, const Io::Path& startPath) = 0;
    virtual void showCriticalErrorMessage(const String& title, const String& message) = 0;
};
void setDialogProvider(IDialogProvider* provider);
IDialogProvider* dialogProvider();

/// Asks for a file to open; empty when cancelled or when there is no display.
Io::Path openFileDialog(const String& title, const String& filter, const Io::Path& startPath);
/// Shows a modal error message; skipped when there is no display.
void showCriticalErrorMessage(const String& title, const String& message);

} // namespace Brivel
