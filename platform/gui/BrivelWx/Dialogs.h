#pragma once
// Modal dialogs of the GUI. Every dialog goes through IDialogs, which tests replace.
#include <map>

#include "Brivel/Common.h"
#include "Brivel/ImageFormat.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"
#include "HalvetCore/Core.h"

namespace Brivel::Wx {

enum class MessageIcon : int { Information = 0, Error = 1, Warning = 2 };

namespace FileDialogFlags {
inline constexpr int CONFIRM_OVERWRITE = 1;
}

/// The modal dialogs. The default implementation shows wx dialogs; each answers empty when cancelled.
class IDialogs {
public:
    virtual ~IDialogs() = default;
    virtual Io::Path saveFile(WindowHandle parent, const String& title, const String& filter, int flags,
                              const Io::Path& start) = 0;
    virtual Io::Path openFile(WindowHandle parent, const String& title, const String& filter,
                              const Io::Path& start) = 0;
    /// Asks for the writer options of one format, starting from `initial`.
    virtual Optional<ImageSaveSettings> editSaveSettings(WindowHandle parent, ImageFormat format,
                                                         const ImageSaveSettings& initial) = 0;
    virtual void showMessage(WindowHandle parent, const String& title, const String& text, MessageIcon icon) = 0;
};

/// The dialogs in use; null restores the wx ones.
void setDialogs(IDialogs* dialogs);
IDialogs& dialogs();

/// Asks for a file to save; empty when cancelled or without a display.
Io::Path filenameSaveDlg(WindowHandle parent, const String& title, const String& filter, int flags,
                         const Io::Path& start);
/// Asks for a file to open; empty when cancelled or without a display.
Io::Path filenameOpenDlg(WindowHandle parent, const String& title, const String& filter, const Io::Path& start);
/// A message with an OK button.
void showOkDialog(WindowHandle parent, const String& title, const String& text, MessageIcon icon);

/// The writer options dialog.
class ImageSaveSettingsDialog {
public:
    /// Remembers the options last chosen for each format.
    class IDefaultsProvider {
    public:
        virtual ~IDefaultsProvider() = default;
        virtual Optional<ImageSaveSettings> getDefaultSettings(ImageFormat format) = 0;
        virtual void setDefaultSettings(ImageFormat format, const ImageSaveSettings& settings) = 0;
    };

    /// True when the format has options to choose; formats without any are saved with the defaults.
    static bool hasOptions(ImageFormat format);
    /// Offers the options remembered for the format (else the defaults); the chosen ones are
    /// remembered. Empty when cancelled.
    static Optional<ImageSaveSettings> requestSettingsFromUser(WindowHandle parent, ImageFormat format,
                                                               IDefaultsProvider& defaults);
};

/// Remembers the options per format for as long as it lives.
class SimpleSaveSettingsDefaultsProvider final : public ImageSaveSettingsDialog::IDefaultsProvider {
public:
    Optional<ImageSaveSettings> getDefaultSettings(ImageFormat format) override;
    void setDefaultSettings(ImageFormat format, const ImageSaveSettings& settings) override;

private:
    std::map<ImageFormat, ImageSaveSettings> mSettings;
};

} // namespace Brivel::Wx
