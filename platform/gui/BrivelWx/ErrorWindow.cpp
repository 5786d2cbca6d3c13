#include "BrivelWx/ErrorWindow.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stdpaths.h>

#include <filesystem>

#include "BrivelWx/App.h"
#include "BrivelWx/Splash.h"
#include "BrivelWx/WxString.h"
#include "HalvetCore/Core.h"

namespace Brivel::Wx {

using namespace Brivel::Halvet;

class ErrorFrame final : public wxFrame {
public:
    explicit ErrorFrame(WxErrorWindow& owner) : wxFrame(nullptr, wxID_ANY, "Halvet Errors"), mOwner(&owner) {
        auto* panel = new wxPanel(this);
        mList = new wxListCtrl(panel, wxID_ANY, wxDefaultPosition, wxSize(640, 240), wxLC_REPORT | wxLC_SINGLE_SEL,
                               wxDefaultValidator, "records");
        mList->AppendColumn("Kind", wxLIST_FORMAT_LEFT, 70);
        mList->AppendColumn("Code", wxLIST_FORMAT_LEFT, 60);
        mList->AppendColumn("Message", wxLIST_FORMAT_LEFT, 500);
        mLink = new wxHyperlinkCtrl(panel, wxID_ANY, "Help", "about:blank", wxDefaultPosition, wxDefaultSize,
                                    wxHL_DEFAULT_STYLE, "help");
        mLink->Hide();
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(mList, 1, wxEXPAND | wxALL, 4);
        top->Add(mLink, 0, wxALL, 6);
        panel->SetSizer(top);
        auto* outer = new wxBoxSizer(wxVERTICAL);
        outer->Add(panel, 1, wxEXPAND);
        SetSizerAndFit(outer);
        mList->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { showLinkOf(int(e.GetIndex())); });
        // Closing only hides the list; later records show it again.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            if (e.CanVeto() && mOwner) {
                e.Veto();
                Hide();
            } else {
                Destroy();
            }
        });
    }

    void append(const ErrorMsg& msg) {
        const long row = mList->GetItemCount();
        mList->InsertItem(row, msg.kind == 0 ? "Warning" : "Error");
        mList->SetItem(row, 1, wxString::Format("%d", int(msg.code)));
        mList->SetItem(row, 2, toWx(msg.text));
        mList->EnsureVisible(row);
        showLinkOf(int(row));
    }

    void showLinkOf(int row) {
        if (!mOwner || row < 0 || row >= int(mOwner->mRecords.size())) return;
        const String link = WxErrorWindow::helpLinkOf(mOwner->mRecords[std::size_t(row)]);
        if (link.empty()) {
            mLink->Hide();
        } else {
            mLink->SetURL(toWx(link));
            mLink->SetLabel("Help: " + toWx(link));
            mLink->Show();
        }
        mLink->GetParent()->Layout();
    }

    void detach() { mOwner = nullptr; }
    String linkShown() const { return mLink->IsShown() ? fromWx(mLink->GetURL()) : String(); }

private:
    WxErrorWindow* mOwner;
    wxListCtrl* mList = nullptr;
    wxHyperlinkCtrl* mLink = nullptr;
};

WxErrorWindow::~WxErrorWindow() {
    if (mFrame && appExists()) {
        mFrame->detach();
        mFrame->Destroy();
    }
}

void WxErrorWindow::showError(const ErrorMsg& msg) {
    // Shown only while the application has a top-level window: never in a silent run or before the
    // frame buffer window exists.
    if (!hasTopLevelWindow()) return;
    if (wxIsMainThread()) {
        add(msg);
        return;
    }
    wxTheApp->CallAfter([this, msg] { add(msg); });
}

void WxErrorWindow::add(const ErrorMsg& msg) {
    mRecords.push_back(msg);
    closeSplash();
    if (!mFrame) mFrame = new ErrorFrame(*this);
    mFrame->append(msg);
    mFrame->Show();
    mFrame->Raise();
}

wxFrame* WxErrorWindow::frame() const { return mFrame; }

String WxErrorWindow::helpLinkOf(const ErrorMsg& msg) {
    String link = msg.helpLink.empty() ? Core::getHelpLink(msg.code) : msg.helpLink;
    if (link.empty() || link.find(String(":")) != String::npos || link.startsWith("/")) return link;
    namespace fs = std::filesystem;
    const fs::path relative(link.toUtf8());
    Stack<fs::path> bases{fs::current_path()};
    fs::path dir = fs::path(std::string(wxStandardPaths::Get().GetExecutablePath().utf8_str())).parent_path();
    for (int i = 0; i < 4 && !dir.empty(); ++i, dir = dir.parent_path()) {
        bases.push_back(dir);
        if (dir == dir.parent_path()) break;
    }
    std::error_code ec;
    for (const auto& base : bases)
        if (fs::exists(base / relative, ec)) return "file://" + String((base / relative).lexically_normal().string());
    return link;
}

} // namespace Brivel::Wx
