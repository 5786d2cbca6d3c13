#include "BrivelWx/Dialogs.h"

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <atomic>

#include "BrivelWx/App.h"
#include "BrivelWx/Splash.h"
#include "BrivelWx/WxString.h"

namespace Brivel::Wx {

namespace {

wxWindow* toWindow(WindowHandle h) { return static_cast<wxWindow*>(h); }

struct SampleChoice {
    const char* label;
    int sampleType;
};

/// The sample types a format offers; empty when it offers no choice.
Stack<SampleChoice> sampleChoices(ImageFormat format) {
    switch (format) {
    case ImageFormat::Exr: return {{"Float (32 bit)", 4}, {"Half float (16 bit)", 3}};
    case ImageFormat::Png:
    case ImageFormat::Tiff: return {{"8 bit", 1}, {"16 bit", 2}};
    default: return {};
    }
}

bool offersCompression(ImageFormat format) { return format == ImageFormat::Exr || format == ImageFormat::Tiff; }

/// The usual sample type of a format, as the dialog lists it.
int usualSampleType(ImageFormat format) {
    switch (format) {
    case ImageFormat::Exr: return 4;
    case ImageFormat::Tiff: return 2;
    default: return 1;
    }
}

/// The options dialog of one format.
class SaveSettingsDialog final : public wxDialog {
public:
    SaveSettingsDialog(wxWindow* parent, ImageFormat format, const ImageSaveSettings& initial)
        : wxDialog(parent, wxID_ANY, toWx(String(imageFormatInfo(format).description) + " options")),
          mChoices(sampleChoices(format)), mSettings(initial) {
        auto* rows = new wxFlexGridSizer(2, wxSize(8, 8));
        if (!mChoices.empty()) {
            wxArrayString names;
            int selected = 0;
            const int current = initial.sampleType != 0 ? initial.sampleType : usualSampleType(format);
            for (std::size_t i = 0; i < mChoices.size(); ++i) {
                names.Add(mChoices[i].label);
                if (mChoices[i].sampleType == current) selected = int(i);
            }
            rows->Add(new wxStaticText(this, wxID_ANY, "Samples"), 0, wxALIGN_CENTER_VERTICAL);
            mSamples = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, names, 0, wxDefaultValidator, "samples");
            mSamples->SetSelection(selected);
            rows->Add(mSamples);
        }
        if (offersCompression(format)) {
            wxArrayString names;
            names.Add("None");
            names.Add("Default");
            rows->Add(new wxStaticText(this, wxID_ANY, "Compression"), 0, wxALIGN_CENTER_VERTICAL);
            mCompression = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, names, 0, wxDefaultValidator, "compression");
            mCompression->SetSelection(initial.compression == 0 ? 0 : 1);
            rows->Add(mCompression);
        }
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(rows, 0, wxALL, 12);
        top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
        SetSizerAndFit(top);
        CentreOnParent();
    }

    ImageSaveSettings settings() const {
        ImageSaveSettings s = mSettings;
        if (mSamples && mSamples->GetSelection() >= 0) s.sampleType = mChoices[std::size_t(mSamples->GetSelection())].sampleType;
        if (mCompression) s.compression = mCompression->GetSelection();
        return s;
    }

private:
    Stack<SampleChoice> mChoices;
    ImageSaveSettings mSettings;
    wxChoice* mSamples = nullptr;
    wxChoice* mCompression = nullptr;
};

class WxDialogs final : public IDialogs {
public:
    Io::Path saveFile(WindowHandle parent, const String& title, const String& filter, int flags, const Io::Path& start) override {
        if (!ensureApp()) return Io::Path();
        long style = wxFD_SAVE;
        if (flags & FileDialogFlags::CONFIRM_OVERWRITE) style |= wxFD_OVERWRITE_PROMPT;
        wxFileDialog dlg(toWindow(parent), toWx(title), toWx(start.parentDirectory().nativeStr()), toWx(start.fileName()),
                         toWx(filter), style);
        if (dlg.ShowModal() != wxID_OK) return Io::Path();
        return Io::Path(fromWx(dlg.GetPath()));
    }

    Io::Path openFile(WindowHandle parent, const String& title, const String& filter, const Io::Path& start) override {
        if (!ensureApp()) return Io::Path();
        wxFileDialog dlg(toWindow(parent), toWx(title), toWx(start.parentDirectory().nativeStr()), toWx(start.fileName()),
                         toWx(filter), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dlg.ShowModal() != wxID_OK) return Io::Path();
        return Io::Path(fromWx(dlg.GetPath()));
    }

    Optional<ImageSaveSettings> editSaveSettings(WindowHandle parent, ImageFormat format, const ImageSaveSettings& initial) override {
        if (!ensureApp()) return std::nullopt;
        SaveSettingsDialog dlg(toWindow(parent), format, initial);
        if (dlg.ShowModal() != wxID_OK) return std::nullopt;
        return dlg.settings();
    }

    void showMessage(WindowHandle parent, const String& title, const String& text, MessageIcon icon) override {
        if (!ensureApp()) return;
        long style = wxOK | wxCENTRE;
        style |= icon == MessageIcon::Error ? wxICON_ERROR : icon == MessageIcon::Warning ? wxICON_WARNING : wxICON_INFORMATION;
        wxMessageDialog dlg(toWindow(parent), toWx(text), toWx(title), style);
        dlg.ShowModal();
    }
};

WxDialogs gWxDialogs;
std::atomic<IDialogs*> gDialogs{nullptr};

} // namespace

void setDialogs(IDialogs* d) { gDialogs = d; }
IDialogs& dialogs() {
    IDialogs* d = gDialogs;
    return d ? *d : gWxDialogs;
}

Io::Path filenameSaveDlg(WindowHandle parent, const String& title, const String& filter, int flags, const Io::Path& start) {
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
    return !sampleChoices(format).empty() || offersCompression(format);
}

Optional<ImageSaveSettings> ImageSaveSettingsDialog::requestSettingsFromUser(WindowHandle parent, ImageFormat format,
                                                                             IDefaultsProvider& defaults) {
    const ImageSaveSettings initial = defaults.getDefaultSettings(format).value_or(ImageSaveSettings{});
    if (!hasOptions(format)) return initial;
    Optional<ImageSaveSettings> chosen = dialogs().editSaveSettings(parent, format, initial);
    if (chosen) defaults.setDefaultSettings(format, *chosen);
    return chosen;
}

Optional<ImageSaveSettings> SimpleSaveSettingsDefaultsProvider::getDefaultSettings(ImageFormat format) {
    auto it = mSettings.find(format);
    if (it == mSettings.end()) return std::nullopt;
    return it->second;
}

void SimpleSaveSettingsDefaultsProvider::setDefaultSettings(ImageFormat format, const ImageSaveSettings& settings) {
    mSettings[format] = settings;
}

} // namespace Brivel::Wx
