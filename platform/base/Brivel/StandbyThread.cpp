/*
 * Keeps one thread waiting on a condition variable and hands it tasks through a single slot.
 * Callers and the thread share the slot, its flags and the stored error under one mutex. An
 * exception from a task stays stored until waitForThis() collects it.
 */
#include "Brivel/StandbyThread.h"

#include <cstring>

#include "Brivel/Exception.h"

namespace Brivel {

StandbyThread::StandbyThread(Config config) : mConfig(std::move(config)) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    std::size_t stack = mConfig.stackSize;
    // Smaller stack sizes are refused by pthread_attr_setstacksize.
    if (stack < std::size_t(PTHREAD_STACK_MIN)) stack = std::size_t(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, stack);
    // The thread may enter loop() before the constructor returns; the members it uses are already
    // initialised.
    const int rc = pthread_create(&mThread, &attr, &StandbyThread::entry, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) throw Exception("Cannot start thread '" + mConfig.name + "': " + String(std::strerror(rc)));
    mStarted = true;
    // Thread names are limited to 15 bytes on Linux.
    std::string name = mConfig.name.toUtf8().substr(0, 15);
    pthread_setname_np(mThread, name.c_str());
}

StandbyThread::~StandbyThread() {
    {
        std::lock_guard<std::mutex> g(mLock);
        mQuit = true;
    }
    mCond.notify_all();
    if (mStarted) pthread_join(mThread, nullptr);
}

void* StandbyThread::entry(void* self) {
    static_cast<StandbyThread*>(self)->loop();
    return nullptr;
}

void StandbyThread::loop() {
    std::unique_lock<std::mutex> g(mLock);
    while (true) {
        mCond.wait(g, [&] { return mHasTask || mQuit; });
        // Checked before mQuit, so a task still queued at destruction runs before the thread ends.
        if (mHasTask) {
            Function<void()> task = std::move(mTask);
            mTask = nullptr;
            mHasTask = false;
            mRunning = true;
            // Unlocked while the task runs, so busy() can answer meanwhile.
            g.unlock();
            std::exception_ptr error;
            try {
                task();
            } catch (...) {
                error = std::current_exception();
            }
            // Destroys the task's captures outside the lock and before waiters learn that it has
            // finished.
            task = nullptr;
            g.lock();
            mRunning = false;
            // Keeps the first error if several tasks fail before anyone collects it.
            if (error && !mError) mError = error;
            mCond.notify_all();
            continue;
        }
        if (mQuit) return;
    }
}

// Returns once the task is queued and does not raise earlier errors. A task must not call this on
// its own thread object, since mRunning stays true until the task ends.
void StandbyThread::invoke(Function<void()> task, bool) {
    std::unique_lock<std::mutex> g(mLock);
    mCond.wait(g, [&] { return !mHasTask && !mRunning; });
    mTask = std::move(task);
    mHasTask = true;
    mCond.notify_all();
}

void StandbyThread::waitForThis() {
    std::unique_lock<std::mutex> g(mLock);
    mCond.wait(g, [&] { return !mHasTask && !mRunning; });
    if (mError) {
        std::exception_ptr e = mError;
        // Cleared first, so each stored error is raised once.
        mError = nullptr;
        std::rethrow_exception(e);
    }
}

bool StandbyThread::busy() const {
    std::lock_guard<std::mutex> g(mLock);
    return mHasTask || mRunning;
}

} // namespace Brivel
