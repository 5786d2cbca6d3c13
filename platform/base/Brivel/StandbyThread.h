#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <pthread.h>

#include "Brivel/Common.h"
#include "Brivel/String.h"

namespace Brivel {

/// A worker thread that waits for one task at a time.
class StandbyThread {
public:
    struct Config {
        std::size_t stackSize = 1 << 20;
        String name;
    };

    explicit StandbyThread(Config config);
    ~StandbyThread();
    StandbyThread(const StandbyThread&) = delete;
    StandbyThread& operator=(const StandbyThread&) = delete;

    /// Runs the task on the thread; waits for a previous task first.
    void invoke(Function<void()> task, bool wakeUp = true);
    /// Waits until the current task has finished; re-raises what the task raised.
    void waitForThis();
    /// True while a task is queued or running.
    bool busy() const;

private:
    static void* entry(void* self);
    void loop();

    Config mConfig;
    pthread_t mThread{};
    bool mStarted = false;
    mutable std::mutex mLock;
    std::condition_variable mCond;
    Function<void()> mTask;
    bool mHasTask = false;
    bool mRunning = false;
    bool mQuit = false;
    std::exception_ptr mError;
};

} // namespace Brivel
