/*
 * The tests check where StandaloneLogger sends its lines: to standard output, to a log file in the
 * requested directory or a fallback one, and, for errors, to the error window. They read the file
 * back from disk and capture standard output to compare whole texts. The last two involve several
 * threads: one checks that lines are not mixed up, the other that an error logged on a worker is
 * held back until the main thread calls showPendingErrors.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "HalvetCore/Core.h"
#include "StandaloneLogger.h"
#include "support/Process.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

// Reads the bytes without translating line ends. A file that cannot be opened gives an empty
// string.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets an environment variable for one test and puts the old value back.
struct EnvGuard {
    std::string name;
    Optional<std::string> old;
    EnvGuard(const char* n, const std::string& value) : name(n) {
        // The value is copied at once, because setenv may invalidate the pointer from getenv. An
        // empty optional records that the variable was not set, and the destructor then removes it
        // instead of leaving it blank.
        if (const char* v = std::getenv(n)) old = v;
        setenv(n, value.c_str(), 1);
    }
    ~EnvGuard() {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

struct RecordingErrorWindow final : IErrorWindow {
    std::mutex lock;
    // The thread id is stored with the text, so a test can prove where the window was called.
    Stack<std::pair<std::string, std::thread::id>> shown;
    void showError(const ErrorMsg& m) override {
        std::lock_guard<std::mutex> g(lock);
        shown.emplace_back(m.text.toUtf8(), std::this_thread::get_id());
    }
};

// Unregisters the window at the end of the scope. It is declared after the window it refers to and
// so destroyed first, which keeps the core from holding a pointer to a dead object.
struct ErrorWindowScope {
    explicit ErrorWindowScope(IErrorWindow* w) { Core::setErrorWindow(w); }
    ~ErrorWindowScope() { Core::setErrorWindow(nullptr); }
};

const char* LOG = "HalvetStandalone_log.txt";

} // namespace

TEST(StandaloneLogger, AppendsAcrossRunsAndFlushesEachLine) {
    halvet_test::TempDir dir;
    const Io::Path logDir(dir / "logs" / "nested"); // made when missing
    testing::internal::CaptureStdout();
    {
        StandaloneLogger first(logDir);
        EXPECT_TRUE(first.hasFile());
        first.log("first run");
        first.logErrorMsg(ErrorMsg{"an error", 1, -2, "", nullptr});
        // On disk before the logger ends: a run killed now keeps its lines.
        EXPECT_EQ(readFile(dir / "logs/nested" / LOG), "first run\nan error\n");
    }
    {
        StandaloneLogger second(logDir);
        second.logErrorMsg(ErrorMsg{"a warning", 0, 0, "", nullptr});
        // Leaves no trace in the expected texts below: a phase change is not written to the output
        // or the file.
        second.renderPhaseChange(RenderPhase::Rendering);
    }
    // Standard output is captured over both loggers, so it shows the same three lines as the file
    // that the second logger appended to.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first run\nan error\na warning\n");
    EXPECT_EQ(readFile(dir / "logs/nested" / LOG), "first run\nan error\na warning\n");
}

TEST(StandaloneLogger, FallsBackToTheUserDataDirectory) {
    halvet_test::TempDir dir;
    // A directory cannot be created beneath a regular file, whatever rights the user has, so the
    // requested location fails for root too.
    std::ofstream(dir / "plain.txt") << "a file, not a directory";
    const std::string requested = (dir / "plain.txt" / "logs").string();
    // Points the fallback into the temporary folder, which keeps the test out of the real user
    // data directory.
    EnvGuard xdg("XDG_DATA_HOME", (dir / "xdg").string());
    testing::internal::CaptureStdout();
    {
        StandaloneLogger logger{Io::Path(String(requested))};
        EXPECT_TRUE(logger.hasFile());
        logger.log("after the fallback");
    }
    // The notice about the failed location is itself the first logged line, so it is expected in
    // the fallback file as well as on standard output.
    const std::string first =
        "Failed to open log file in the requested location: Cannot create the directory '" + requested + "'\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), first + "after the fallback\n");
    EXPECT_EQ(readFile(dir / "xdg/Halvet" / LOG), first + "after the fallback\n");
}

TEST(StandaloneLogger, RunsWithoutAFileWhenBothLocationsFail) {
    halvet_test::TempDir dir;
    std::ofstream(dir / "plain.txt") << "x";
    const std::string requested = (dir / "plain.txt" / "a").string();
    // With the data home being a plain file, creating "Halvet" under it fails in the same way as
    // the requested directory.
    EnvGuard xdg("XDG_DATA_HOME", (dir / "plain.txt").string());
    testing::internal::CaptureStdout();
    {
        StandaloneLogger logger{Io::Path(String(requested))};
        EXPECT_FALSE(logger.hasFile());
        logger.log("still printed");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to open log file in both the required location (Cannot create the directory '" + requested +
                  "') and the backup location (Cannot create the directory '" + (dir / "plain.txt/Halvet").string() +
                  "')\nstill printed\n");
}

TEST(StandaloneLogger, LinesFromManyThreadsStayWhole) {
    halvet_test::TempDir dir;
    constexpr int THREADS = 8, LINES = 300;
    testing::internal::CaptureStdout();
    {
        StandaloneLogger logger{Io::Path(dir.path)};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < LINES; ++i)
                    logger.log(String("thread " + std::to_string(t) + " line " + std::to_string(i)));
            });
        // Joined inside the block, because the threads use the logger by reference and it is
        // destroyed at the closing brace.
        for (auto& t : threads) t.join();
    }
    testing::internal::GetCapturedStdout();
    std::istringstream in(readFile(dir / LOG));
    std::string line;
    // Holds the line number expected next from each thread. Threads may interleave freely, but the
    // numbers of one thread must run 0, 1, 2 and so on, so a lost, repeated or swapped line shows
    // up as a mismatch.
    std::vector<int> next(THREADS, 0);
    int count = 0;
    while (std::getline(in, line)) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < THREADS);
        EXPECT_EQ(i, next[std::size_t(t)]++) << "each thread's lines keep their order";
        ++count;
    }
    // 8 threads with 300 lines each make 2400 lines.
    EXPECT_EQ(count, THREADS * LINES);
}

// Errors are shown in the error window on the main thread only; one logged elsewhere waits for it.
TEST(StandaloneLogger, ErrorWindowIsUsedOnTheMainThreadOnly) {
    halvet_test::TempDir dir;
    testing::internal::CaptureStdout();
    StandaloneLogger logger{Io::Path(dir.path)};
    // Logged before a window is registered, so it goes to the file but is not shown later either:
    // the first entry in the window is "on main".
    logger.logErrorMsg(ErrorMsg{"no window yet", 1, 0, "", nullptr});

    RecordingErrorWindow window;
    ErrorWindowScope scope(&window);
    // Atomic because the waker can be called from the thread that logs the error.
    std::atomic<int> wakes{0};
    logger.setMainThreadWaker([&] { ++wakes; });
    logger.logErrorMsg(ErrorMsg{"on main", 1, 0, "", nullptr});
    // An error from the main thread appears immediately, without a call to showPendingErrors.
    ASSERT_EQ(window.shown.size(), 1u);

    std::thread worker([&] {
        logger.logErrorMsg(ErrorMsg{"from worker", 1, 0, "", nullptr});
        logger.showPendingErrors(); // not the main thread: shows nothing
    });
    worker.join();
    // Only the worker's error needed the main thread to be woken; the one logged on the main
    // thread did not.
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(window.shown.size(), 1u);
    // The file does not wait for the window: the worker's line is on disk although nobody has been
    // shown it yet.
    EXPECT_EQ(readFile(dir / LOG), "no window yet\non main\nfrom worker\n"); // written at once

    logger.showPendingErrors();
    logger.showPendingErrors(); // each error is shown once
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(window.shown.size(), 2u);
    EXPECT_EQ(window.shown[0].first, "on main");
    EXPECT_EQ(window.shown[1].first, "from worker");
    for (const auto& s : window.shown) EXPECT_EQ(s.second, std::this_thread::get_id());
}
