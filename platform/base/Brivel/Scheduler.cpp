/*
 * Runs tasks on oneTBB and groups them into runs that can be waited for together. A submit outside
 * a task creates a run, and a thread-local pointer lets submits made inside a task find and join
 * it. Each submitted task is followed on the same thread by the tasks its process() returns, until
 * one returns nothing or the run has failed. The parallel loop builds on this by submitting one
 * half of its range and returning the other.
 */
#include "Brivel/Scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

namespace Brivel {

struct Task::Run {
    tbb::task_group group;
    std::mutex lock;
    std::exception_ptr firstFailure;
    std::atomic<bool> failed{false};

    // Tasks can fail on several threads at once; the lock lets the first exception win and drops
    // the others. The flag is atomic because submit() polls it without the lock.
    void fail(std::exception_ptr e) {
        std::lock_guard<std::mutex> g(lock);
        if (!firstFailure) firstFailure = std::move(e);
        failed = true;
    }
};

namespace {
// The run of the task this thread is processing (null outside a task).
thread_local SharedPtr<Task::Run>* tCurrentRun = nullptr;

// Restores the previous pointer instead of clearing it, since a thread that waits inside a task
// may pick up another task on the same stack.
struct RunScope {
    SharedPtr<Task::Run>* saved;
    explicit RunScope(SharedPtr<Task::Run>* run) : saved(tCurrentRun) { tCurrentRun = run; }
    ~RunScope() { tCurrentRun = saved; }
};
} // namespace

Task::~Task() = default;

void Task::wait() {
    SharedPtr<Run> run = mRun;
    if (!run) return;
    run->group.wait();
    std::exception_ptr e;
    {
        // The failure is copied, not cleared, so a later wait() on the same run raises it again.
        std::lock_guard<std::mutex> g(run->lock);
        e = run->firstFailure;
    }
    if (e) std::rethrow_exception(e);
}

int Task::getWorkerThreadIndex() {
    if (!tCurrentRun) return -1;
    const int i = tbb::this_task_arena::current_thread_index();
    // The index is a slot in the current arena; a negative value means the thread has none.
    return i < 0 ? -1 : i;
}

Scheduler& Scheduler::highPriorityInstance() {
    static Scheduler instance;
    return instance;
}

Scheduler& Scheduler::getWorkerThreadScheduler() { return highPriorityInstance(); }

namespace {
std::atomic<int> gThreadLimit{0}; // 0: none
} // namespace

int Scheduler::threadCount() {
    const int limit = gThreadLimit;
    const int machine = tbb::info::default_concurrency();
    // With 8 hardware threads, a limit of 16 gives 8, a limit of 4 gives 4 and no limit gives 8.
    return limit > 0 ? std::min(limit, machine) : machine;
}

void Scheduler::startThreads(int threads) {
    threads = std::max(threads, 1);
    // The calling thread counts as one.
    static tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism, std::size_t(threads) + 1);
    gThreadLimit = threads;
    // Every item waits until all have begun: they can only all begin on `threads` workers and this thread.
    const int items = threads + 1;
    // Ends the wait below when fewer threads arrive than there are items.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::atomic<int> begun{0};
    tbb::task_arena arena(items, 1);
    arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<int>(0, items, 1),
            [&](const tbb::blocked_range<int>& r) {
                begun += int(r.size());
                // A thread held here cannot take a second item, so each item needs a thread of its
                // own. With 4 workers there are 5 items, the fifth for the caller.
                while (begun < items && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            tbb::simple_partitioner());
    });
}

void Scheduler::submit(const SharedPtr<Task>& task, TaskPriority) {
    if (!task) return;
    SharedPtr<Task::Run> run = tCurrentRun ? *tCurrentRun : makeSharedPtr<Task::Run>();
    task->mRun = run;
    run->group.run([task, run]() {
        // The captured run is const inside the lambda, so tCurrentRun points to this copy. It is
        // declared before the scope and therefore outlives it.
        SharedPtr<Task::Run> current = run;
        RunScope scope(&current);
        SharedPtr<Task> t = task;
        // Once a task of the run has failed, the tasks not started yet are skipped.
        while (t && !current->failed) {
            try {
                SharedPtr<Task> next = t->process();
                // Follow-up tasks bypass submit(), so their run is set here; without it, wait() on
                // one would return at once.
                if (next) next->mRun = current;
                t = std::move(next);
            } catch (...) {
                current->fail(std::current_exception());
                t.reset();
            }
        }
    });
}

namespace Detail {

// A grain of 0 is raised to 1, because a single item would otherwise split into nothing and itself
// without end.
ParallelForEachTask::ParallelForEachTask(std::size_t begin, std::size_t end, SharedPtr<const Work> work,
                                         std::uint64_t grain, int workerIndex)
    : mBegin(begin), mEnd(end), mWork(std::move(work)), mGrain(grain == 0 ? 1 : grain), mWorkerIndex(workerIndex) {}

SharedPtr<Task> ParallelForEachTask::process() {
    const std::size_t count = mEnd > mBegin ? mEnd - mBegin : 0;
    if (count <= mGrain) {
        for (std::size_t i = mBegin; i < mEnd; ++i) (*mWork)(i);
        return {};
    }
    // [0, 5) with grain 1 has its middle at 2: [2, 5) is submitted and [0, 2) continues on this
    // thread. Both halves share one work object through its pointer.
    const std::size_t mid = mBegin + count / 2;
    const int worker = mWorkerIndex != -1 ? mWorkerIndex : Task::getWorkerThreadIndex();
    Scheduler::getWorkerThreadScheduler().submit(makeSharedPtr<ParallelForEachTask>(mid, mEnd, mWork, mGrain, worker),
                                                 TaskPriority::High);
    return makeSharedPtr<ParallelForEachTask>(mBegin, mid, mWork, mGrain, worker);
}

} // namespace Detail

void parallelForEach(std::size_t count, const Function<void(std::size_t)>& work) {
    if (count == 0) return;
    // A single item needs no run: it is called directly, and its exception reaches the caller
    // unaltered.
    if (count == 1) {
        work(0);
        return;
    }
    auto task = makeSharedPtr<Detail::ParallelForEachTask>(0, count, work, 1);
    Scheduler::highPriorityInstance().submit(task, TaskPriority::High);
    task->wait();
}

} // namespace Brivel
