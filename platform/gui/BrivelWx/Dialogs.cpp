/*
 * Shows the file, message and save-option dialogs through a replaceable interface, with a
 * wxWidgets implementation as the fallback. The free functions close the splash and then forward
 * to whichever implementation is set at that moment. The wxWidgets one makes sure the application
 * object exists before it builds a dialog, and reports a missing application the same way as a
 * cancelled dialog. Save options start from a defaults provider and go back to it when the user
 * confirms.
 */
#include "BrivelWx/Dialogs.h"

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>
#include <atomic>
#include <iterator>

#include "BrivelWx/App.h"
#include "BrivelWx/Splash.h"
#include "BrivelWx/WxString.h"

namespace Brivel::Wx {

namespace {

// The cast is unchecked, so a handle must have been made from a wxWindow pointer; null stays null
// and means no parent.
wxWindow* toWindow(WindowHandle h) { return static_cast<wxWindow*>(h); }

// The position in each list is the value stored in the settings, so reordering or inserting names
// changes what stored settings mean.
const char* const EXR_COMPRESSIONS[] = {"None", "ZIP", "PIZ", "DWAA"};
const char* const TIFF_COMPRESSIONS[] = {"None", "ZIP", "LZW"};
constexpr int DEFAULT_JPEG_QUALITY = 95;

/// The compression names a format offers, in the order of their values; empty when it offers none.
Stack<const char*> compressions(ImageFormat format) {
    // Copies the pointers to the names, not the text; the literals live as long as the program.
    if (format == ImageFormat::Exr) return {std::begin(EXR_COMPRESSIONS), std::end(EXR_COMPRESSIONS)};
    if (format == ImageFormat::Tiff) return {std::begin(TIFF_COMPRESSIONS), std::end(TIFF_COMPRESSIONS)};
    return {};
}

/// The options dialog of one format: JPEG quality, or EXR and TIFF compression.
class SaveSettingsDialog final : public wxDialog {
public:
    SaveSettingsDialog(wxWindow* parent, ImageFormat format, const ImageSaveSettings& initial)
        : wxDialog(parent, wxID_ANY, toWx(String(imageFormatInfo(format).name) + " options")), mSettings(initial) {
        auto* rows = new wxFlexGridSizer(2, wxSize(8, 8));
        if (format == ImageFormat::Jpeg) {
            rows->Add(new wxStaticText(this, wxID_ANY, "Quality"), 0, wxALIGN_CENTER_VERTICAL);
            // A quality of 0 or less counts as not set and shows 95, and one above 100 is cut to
            // the control's limit: 250 shows 100.
            mQuality =
                new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 100,
                               initial.quality > 0 ? std::min(initial.quality, 100) : DEFAULT_JPEG_QUALITY, "quality");
            rows->Add(mQuality);
        }
        const Stack<const char*> names = compressions(format);
        if (!names.empty()) {
            wxArrayString choices;
            for (const char* n : names) choices.Add(n);
            rows->Add(new wxStaticText(this, wxID_ANY, "Compression"), 0, wxALIGN_CENTER_VERTICAL);
            mCompression = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, choices, 0,
                                        wxDefaultValidator, "compression");
            const int c = initial.compression;
            // A value outside the list selects entry 1, which is ZIP for both formats; a stored 3
            // is DWAA for EXR but falls back to ZIP for TIFF.
            mCompression->SetSelection(c >= 0 && c < int(names.size()) ? c : 1);
            rows->Add(mCompression);
        }
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(rows, 0, wxALL, 12);
        top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
        SetSizerAndFit(top);
        CentreOnParent();
    }

    ImageSaveSettings settings() const {
        // Starts from the settings passed in, so values this format shows no control for come back
        // unchanged.
        ImageSaveSettings s = mSettings;
        if (mQuality) s.quality = mQuality->GetValue();
        if (mCompression) s.compression = mCompression->GetSelection();
        return s;
    }

private:
    ImageSaveSettings mSettings;
    // Null unless the format offers the option, which is what settings() tests. The dialog, as
    // parent window, owns and deletes both controls.
    wxSpinCtrl* mQuality = nullptr;
    wxChoice* mCompression = nullptr;
};

class WxDialogs final : public IDialogs {
public:
    Io::Path saveFile(WindowHandle parent, const String& title, const String& filter, int flags,
                      const Io::Path& start) override {
        // An empty path stands for both a cancelled dialog and a missing application, so callers
        // cannot tell them apart.
        if (!ensureApp()) return Io::Path();
        long style = wxFD_SAVE;
        if (flags & FileDialogFlags::CONFIRM_OVERWRITE) style |= wxFD_OVERWRITE_PROMPT;
        // The start path is split in two: its parent directory is the folder shown and its last
        // part the suggested name.
        wxFileDialog dlg(toWindow(parent), toWx(title), toWx(start.parentDirectory().nativeStr()),
                         toWx(start.fileName()), toWx(filter), style);
        if (dlg.ShowModal() != wxID_OK) return Io::Path();
        return Io::Path(fromWx(dlg.GetPath()));
    }

    Io::Path openFile(WindowHandle parent, const String& title, const String& filter, const Io::Path& start) override {
        if (!ensureApp()) return Io::Path();
        // The must-exist flag makes the dialog itself refuse a typed name that matches no file.
        wxFileDialog dlg(toWindow(parent), toWx(title), toWx(start.parentDirectory().nativeStr()),
                         toWx(start.fileName()), toWx(filter), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dlg.ShowModal() != wxID_OK) return Io::Path();
        return Io::Path(fromWx(dlg.GetPath()));
    }

    Optional<ImageSaveSettings> editSaveSettings(WindowHandle parent, ImageFormat format,
                                                 const ImageSaveSettings& initial) override {
        if (!ensureApp()) return std::nullopt;
        SaveSettingsDialog dlg(toWindow(parent), format, initial);
        if (dlg.ShowModal() != wxID_OK) return std::nullopt;
        // The controls are read while the dialog is still in scope; they are destroyed with it on
        // return.
        return dlg.settings();
    }

    void showMessage(WindowHandle parent, const String& title, const String& text, MessageIcon icon) override {
        // Without an application the message is dropped and the caller is not told.
        if (!ensureApp()) return;
        long style = wxOK | wxCENTRE;
        style |= icon == MessageIcon::Error     ? wxICON_ERROR
                 : icon == MessageIcon::Warning ? wxICON_WARNING
                                                : wxICON_INFORMATION;
        // wxMessageDialog takes the text before the title, the reverse of this method's
        // parameters.
        wxMessageDialog dlg(toWindow(parent), toWx(text), toWx(title), style);
        dlg.ShowModal();
    }
};

WxDialogs gWxDialogs;
// Null selects the wxWidgets implementation. Being atomic, the pointer can be swapped while
// another thread reads it.
std::atomic<IDialogs*> gDialogs{nullptr};

} // namespace

// Only the pointer is kept, so the object must live until another is set; passing null brings back
// the fallback.
void setDialogs(IDialogs* d) { gDialogs = d; }
IDialogs& dialogs() {
    // Read once into a local, so the test and the use see the same pointer even if it is replaced
    // in between.
    IDialogs* d = gDialogs;
    return d ? *d : gWxDialogs;
}

Io::Path filenameSaveDlg(WindowHandle parent, const String& title, const String& filter, int flags,
                         const Io::Path& start) {
    // Done before forwarding, so the splash is closed whichever implementation shows the dialog.
    closeSplash();
    return dialogs().saveFile(parent, title, filter, flags, start);
}

Io::Path filenameOpenDlg(WindowHandle parent, const String& title, const String& filter, const Io::Path& start) {
    closeSplash();
    return dialogs().openFile(parent, title, filter, start);
}

void showOkDialog(WindowHandle parent, const String& title, const String& text, MessageIcon icon) {
    closeSplash();
    dialogs().showMessage(parent, title, text, icon);
}

bool ImageSaveSettingsDialog::hasOptions(ImageFormat format) {
    // JPEG is named separately because its option is a quality and it has no compression list.
    return format == ImageFormat::Jpeg || !compressions(format).empty();
}

Optional<ImageSaveSettings> ImageSaveSettingsDialog::requestSettingsFromUser(WindowHandle parent, ImageFormat format,
                                                                             IDefaultsProvider& defaults) {
    const ImageSaveSettings initial = defaults.getDefaultSettings(format).value_or(ImageSaveSettings{});
    // A format without options returns at once, with no dialog and nothing written to the
    // provider.
    if (!hasOptions(format)) return initial;
    Optional<ImageSaveSettings> chosen = dialogs().editSaveSettings(parent, format, initial);
    // Cancelling returns an empty result and leaves the stored defaults as they were.
    if (chosen) defaults.setDefaultSettings(format, *chosen);
    return chosen;
}

Optional<ImageSaveSettings> SimpleSaveSettingsDefaultsProvider::getDefaultSettings(ImageFormat format) {
    // Uses find instead of the index operator, which would insert an entry and make an unset
    // format look set.
    auto it = mSettings.find(format);
    if (it == mSettings.end()) return std::nullopt;
    return it->second;
}

void SimpleSaveSettingsDefaultsProvider::setDefaultSettings(ImageFormat format, const ImageSaveSettings& settings) {
    // Adds the format's entry or overwrites the earlier one, so the last confirmed settings win.
    mSettings[format] = settings;
}

} // namespace Brivel::Wx
