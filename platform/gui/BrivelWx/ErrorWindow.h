#pragma once
#include <mutex>

#include "HalvetCore/Logger.h"

class wxFrame;

namespace Brivel::Wx {

class ErrorFrame;

/// The core's error window: a non-modal list of the logged error records, with the help link of the
/// chosen record. Made when the first record arrives while the application has a top-level window;
/// records from other threads are shown on the main one.
class WxErrorWindow final : public Halvet::IErrorWindow {
public:
    WxErrorWindow() = default;
    ~WxErrorWindow() override;
    WxErrorWindow(const WxErrorWindow&) = delete;
    WxErrorWindow& operator=(const WxErrorWindow&) = delete;

    void showError(const Halvet::ErrorMsg& msg) override;

    /// Records shown so far (main thread).
    const Stack<Halvet::ErrorMsg>& records() const { return mRecords; }
    wxFrame* frame() const;
    /// The link the window offers for a record: its own, else the core's link for its code; a relative
    /// link is resolved against the working directory and the program's folder and its parents.
    static String helpLinkOf(const Halvet::ErrorMsg& msg);

private:
    friend class ErrorFrame;
    void add(const Halvet::ErrorMsg& msg);

    Stack<Halvet::ErrorMsg> mRecords;
    ErrorFrame* mFrame = nullptr;
};

} // namespace Brivel::Wx
