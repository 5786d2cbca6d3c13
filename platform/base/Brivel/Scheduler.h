#pragma once
#include <cstdint>

#include "Brivel/Common.h"

namespace Brivel {

enum class TaskPriority { Low = 0, Normal = 1, High = 2 };

class Scheduler;

/// A unit of work for a Scheduler. process() may submit further tasks; they belong to the same run,
/// and wait() on the run's first task covers them all.
class Task {
public:
    virtual ~Task();

    /// Does the work; the task returned (may be empty) is run next on the same thread, in the same run.
    virtual SharedPtr<Task> process() = 0;

    /// Blocks until every task of this task's run has finished (the calling thread helps), then raises
    /// the run's first failure. A task that was never submitted returns at once.
    void wait();

    /// Index of the worker thread running the current task, or -1 outside a task.
    static int getWorkerThreadIndex();

private:
    friend class Scheduler;

public:
    struct Run; ///< the tasks that one submit outside a task started

private:
    SharedPtr<Run> mRun;
};

/// Runs tasks on the shared pool of worker threads (oneTBB).
class Scheduler {
public:
    static Scheduler& highPriorityInstance();
    /// The scheduler of the task running on this thread; highPriorityInstance() outside a task.
    static Scheduler& getWorkerThreadScheduler();

    /// Starts the task. Called inside a running task, the task joins that task's run; otherwise it
    /// starts a new run.
    void submit(const SharedPtr<Task>& task, TaskPriority priority);

    /// The worker threads that the scheduler and every arena of the process may use together: the machine's
    /// concurrency, or what startThreads set.
    static int threadCount();
    /// Bounds the workers of the whole process to `threads` (at least 1) and starts them now, waiting at most a
    /// second for them. The first call's bound holds for the rest of the process. A thread that cannot start
    /// raises here or, when the task library starts it from a worker, ends the process.
    static void startThreads(int threads);

    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

private:
    Scheduler() = default;
};

namespace Detail {

/// Calls work(i) for every i in [begin, end), splitting the range in halves down to the grain: the upper
/// half is submitted, the lower half is the follow-up task.
class ParallelForEachTask final : public Task {
public:
    using Work = Function<void(std::size_t)>;
    ParallelForEachTask(std::size_t begin, std::size_t end, SharedPtr<const Work> work, std::uint64_t grain = 1,
                        int workerIndex = -1);
    ParallelForEachTask(std::size_t begin, std::size_t end, Work work, std::uint64_t grain = 1)
        : ParallelForEachTask(begin, end, makeSharedPtr<const Work>(std::move(work)), grain) {}

    SharedPtr<Task> process() override;

    std::size_t begin() const { return mBegin; }
    std::size_t end() const { return mEnd; }
    int workerIndex() const { return mWorkerIndex; }

private:
    std::size_t mBegin, mEnd;
    SharedPtr<const Work> mWork;
    std::uint64_t mGrain;
    int mWorkerIndex;
};

} // namespace Detail

/// Runs work(i) for i in [0, count) on the high-priority scheduler and waits; one item runs on this thread.
void parallelForEach(std::size_t count, const Function<void(std::size_t)>& work);

} // namespace Brivel
