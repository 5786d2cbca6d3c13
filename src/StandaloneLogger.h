#pragma once
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "Brivel/Path.h"
#include "HalvetCore/Logger.h"

namespace Brivel::Halvet {

/// Writes every message as one line to standard output and to "HalvetStandalone_log.txt" (appended, flushed
/// after each line). Errors are also shown in the core's error window, on the main thread only.
/// Safe to call from any thread.
class StandaloneLogger final : public ILogger {
public:
    /// Opens the log file in the directory (empty: the working directory), else in the per-user data
    /// directory; without either it writes to standard output only. Made on the main thread.
    explicit StandaloneLogger(const Io::Path& directory);
    ~StandaloneLogger() override;
    StandaloneLogger(const StandaloneLogger&) = delete;
    StandaloneLogger& operator=(const StandaloneLogger&) = delete;

    void logMsg(const LogMsg& msg) override;
    /// Shows the error in the error window when one is installed, then writes its line. Off the main thread
    /// the line is written at once and the error waits for showPendingErrors.
    void logErrorMsg(const ErrorMsg& msg) override;
    void renderPhaseChange(RenderPhase) override {}

    /// Writes one line to the log file only (standard output carries the logger's other lines, and
    /// standard error already has this one): how a failed run ends its log.
    void writeToFileOnly(const String& line);

    /// Opens the log file of a directory; raises Exception when it cannot.
    void openInDirectory(const Io::Path& directory);
    bool hasFile() const;

    /// Main thread: shows the errors logged on other threads since the last call.
    void showPendingErrors();
    /// Called (on the logging thread) when an error starts waiting for the main thread; the GUI posts
    /// showPendingErrors to its event loop here.
    void setMainThreadWaker(Function<void()> waker);

private:
    bool onMainThread() const { return std::this_thread::get_id() == mMainThread; }

    mutable std::mutex mLock;
    std::FILE* mFile = nullptr;
    std::thread::id mMainThread;
    std::deque<ErrorMsg> mPending;
    Function<void()> mWaker;
};

} // namespace Brivel::Halvet
