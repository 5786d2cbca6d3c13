/*
 * Writes messages to standard output and, if one could be opened, to a log file, and shows errors
 * in the core's error window. An error from another thread is queued and the waker is called;
 * showPendingErrors then moves the queue to the window on the main thread, which is the thread
 * that constructed the logger. One mutex guards the file, the queue and the waker.
 */
#include "StandaloneLogger.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "Brivel/Exception.h"
#include "HalvetCore/Core.h"

namespace Brivel::Halvet {

namespace {
// Errors waiting for the main thread beyond this many are only logged, not shown.
constexpr std::size_t MAX_PENDING_ERRORS = 1000;
} // namespace

// Tries the requested directory first and the per-user data directory second. If both fail, the
// reasons are printed and the logger works without a file.
StandaloneLogger::StandaloneLogger(const Io::Path& directory) : mMainThread(std::this_thread::get_id()) {
    try {
        openInDirectory(directory);
    } catch (const std::exception& first) {
        const std::string firstText = first.what();
        try {
            const Optional<Io::Path> fallback = Io::StandardPaths::halvetData();
            if (!fallback) throw Exception("No per-user data directory (neither XDG_DATA_HOME nor HOME is set)");
            openInDirectory(*fallback);
        } catch (const std::exception& second) {
            std::cout << "Failed to open log file in both the required location (" << firstText
                      << ") and the backup location (" << second.what() << ")" << std::endl;
            return;
        }
        // Reached only when the fallback file is open, so the note about the first failure is
        // written there.
        logMsg(LogMsg{LOG_KIND_MESSAGE, "Failed to open log file in the requested location: " + String(firstText)});
    }
}

StandaloneLogger::~StandaloneLogger() {
    if (mFile) std::fclose(mFile);
}

// Raises on failure and leaves the current file in use, because the new file is opened before the
// old one is closed.
void StandaloneLogger::openInDirectory(const Io::Path& directory) {
    if (!directory.empty() && !Io::createDirs(directory))
        throw Exception("Cannot create the directory '" + directory.genericStr() + "'");
    const Io::Path file = directory / Io::Path("HalvetStandalone_log.txt");
    // Append: a file that already holds text keeps it and the new lines follow.
    std::FILE* f = std::fopen(file.genericStr().toUtf8().c_str(), "ab");
    if (!f) throw Exception("Cannot open '" + file.genericStr() + "': " + String(std::strerror(errno)));
    std::lock_guard<std::mutex> g(mLock);
    if (mFile) std::fclose(mFile);
    mFile = f;
}

bool StandaloneLogger::hasFile() const {
    std::lock_guard<std::mutex> g(mLock);
    return mFile != nullptr;
}

namespace {
/// Flushed per line, so a run ended by a signal or a crash keeps its last lines. Write errors are ignored.
void writeLine(std::FILE* file, const std::string& text) {
    // Callers hold mLock, so a line and its newline are not split by a line from another thread.
    std::fwrite(text.data(), 1, text.size(), file);
    std::fputc('\n', file);
    std::fflush(file);
}
} // namespace

void StandaloneLogger::logMsg(const LogMsg& msg) {
    // Converted before locking, so the lock is held only for the writing.
    const std::string text = msg.text.toUtf8();
    std::lock_guard<std::mutex> g(mLock);
    if (mFile) writeLine(mFile, text);
    std::cout << text << std::endl;
}

void StandaloneLogger::writeToFileOnly(const String& line) {
    const std::string text = line.toUtf8();
    std::lock_guard<std::mutex> g(mLock);
    if (mFile) writeLine(mFile, text);
}

void StandaloneLogger::logErrorMsg(const ErrorMsg& msg) {
    if (IErrorWindow* window = Core::getErrorWindow()) {
        if (onMainThread()) {
            // Errors queued earlier by other threads are shown before this one.
            showPendingErrors();
            window->showError(msg);
        } else {
            // The waker is copied under the lock and called after its release, since mLock is not
            // recursive and showPendingErrors takes it too. When the queue is full the copy stays
            // empty and no call is made.
            Function<void()> waker;
            {
                std::lock_guard<std::mutex> g(mLock);
                if (mPending.size() < MAX_PENDING_ERRORS) {
                    mPending.push_back(msg);
                    waker = mWaker;
                }
            }
            if (waker) waker();
        }
    }
    // Logged whether or not a window showed it; kind 0 counts as an ordinary message and other
    // kinds as errors.
    logMsg(LogMsg{msg.kind != 0 ? LOG_KIND_ERROR : LOG_KIND_MESSAGE, msg.text});
}

void StandaloneLogger::showPendingErrors() {
    // On another thread this does nothing and the queue stays as it is.
    if (!onMainThread()) return;
    std::deque<ErrorMsg> pending;
    {
        std::lock_guard<std::mutex> g(mLock);
        // Taking the whole queue at once frees the lock while the window shows the errors, so
        // other threads can go on logging.
        pending.swap(mPending);
    }
    if (IErrorWindow* window = Core::getErrorWindow())
        for (const ErrorMsg& e : pending) window->showError(e);
}

void StandaloneLogger::setMainThreadWaker(Function<void()> waker) {
    // Other threads copy the waker in logErrorMsg, so replacing it needs the same lock.
    std::lock_guard<std::mutex> g(mLock);
    mWaker = std::move(waker);
}

} // namespace Brivel::Halvet
