#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Brivel/Exception.h"
#include "Brivel/Scheduler.h"

using namespace Brivel;
using Brivel::Detail::ParallelForEachTask;

namespace {
// Records the ranges that reach the grain, so the split can be checked.
struct Ranges {
    std::mutex lock;
    std::multiset<std::pair<std::size_t, std::size_t>> leaves;
};

class RecordingTask final : public Task {
public:
    RecordingTask(std::size_t b, std::size_t e, Ranges& r) : mB(b), mE(e), mR(r) {}
    SharedPtr<Task> process() override {
        if (mE - mB <= 1) {
            std::lock_guard<std::mutex> g(mR.lock);
            mR.leaves.insert({mB, mE});
            return {};
        }
        const std::size_t mid = mB + (mE - mB) / 2;
        Scheduler::getWorkerThreadScheduler().submit(makeSharedPtr<RecordingTask>(mid, mE, mR), TaskPriority::High);
        return makeSharedPtr<RecordingTask>(mB, mid, mR);
    }

private:
    std::size_t mB, mE;
    Ranges& mR;
};

// Splits a task once and keeps the part it would run next.
class SplitOnce final : public Task {
public:
    SplitOnce(SharedPtr<ParallelForEachTask> task, SharedPtr<ParallelForEachTask>& lower)
        : mTask(std::move(task)), mLower(lower) {}
    SharedPtr<Task> process() override {
        mLower = std::dynamic_pointer_cast<ParallelForEachTask>(mTask->process());
        return {};
    }

private:
    SharedPtr<ParallelForEachTask> mTask;
    SharedPtr<ParallelForEachTask>& mLower;
};
} // namespace

TEST(Scheduler, WaitCoversEveryTaskSubmittedFromInsideTheRun) {
    for (std::size_t n : {0u, 1u, 2u, 7u, 100u, 1000u}) {
        std::vector<std::atomic<int>> hits(n);
        auto task = makeSharedPtr<ParallelForEachTask>(0, n, [&](std::size_t i) {
            // Slow items make the wait outlive the submitting task.
            if (i % 17 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++hits[i];
        });
        Scheduler::highPriorityInstance().submit(task, TaskPriority::High);
        task->wait();
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << "n=" << n << " i=" << i;
    }
}

TEST(Scheduler, SplitsInHalvesWithTheLargerUpperPartSubmitted) {
    Ranges r;
    auto task = makeSharedPtr<RecordingTask>(0, 7, r);
    Scheduler::highPriorityInstance().submit(task, TaskPriority::High);
    task->wait();
    std::multiset<std::pair<std::size_t, std::size_t>> expected;
    for (std::size_t i = 0; i < 7; ++i) expected.insert({i, i + 1});
    EXPECT_EQ(r.leaves, expected);

    // The first split of 5 keeps [0,2) and submits [2,5). It splits inside a run, so that waiting for the run
    // covers the part it submits.
    std::atomic<int> ran{0};
    auto five = makeSharedPtr<ParallelForEachTask>(0, 5, [&](std::size_t) { ++ran; });
    SharedPtr<ParallelForEachTask> lower;
    auto split = makeSharedPtr<SplitOnce>(five, lower);
    Scheduler::highPriorityInstance().submit(split, TaskPriority::High);
    split->wait();
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->begin(), 0u);
    EXPECT_EQ(lower->end(), 2u);
    EXPECT_EQ(ran.load(), 3) << "the upper part ran within the run";
}

TEST(Scheduler, WaitReturnsAfterAllTasksThenRaisesTheFailure) {
    std::atomic<int> finished{0};
    auto task = makeSharedPtr<ParallelForEachTask>(0, 16, [&](std::size_t i) {
        if (i == 3) throw Exception("group 3 failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++finished;
    });
    Scheduler::highPriorityInstance().submit(task, TaskPriority::High);
    try {
        task->wait();
        FAIL() << "no failure raised";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "group 3 failed");
    }
    // Nothing is still running once wait has returned.
    const int after = finished.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(finished.load(), after);
}

TEST(Scheduler, WorkerIndexIsKnownOnlyInsideTasks) {
    EXPECT_EQ(Task::getWorkerThreadIndex(), -1);
    std::atomic<int> bad{0};
    parallelForEach(64, [&](std::size_t) {
        if (Task::getWorkerThreadIndex() < 0) ++bad;
    });
    EXPECT_EQ(bad.load(), 0);
    // A second run after a failed one works normally.
    EXPECT_THROW(parallelForEach(4,
                                 [](std::size_t i) {
                                     if (i == 2) throw Exception("x");
                                 }),
                 Exception);
    std::atomic<int> n{0};
    parallelForEach(4, [&](std::size_t) { ++n; });
    EXPECT_EQ(n.load(), 4);
}

namespace {
int threadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}
} // namespace

// The bound holds for the rest of the process, and the workers exist once the call returns: a fresh process
// (a death test's child) so that no other test's workers count.
TEST(SchedulerDeathTest, StartThreadsBoundsTheWorkersAndStartsThemAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int before = threadsOfThisProcess();
            Scheduler::startThreads(3);
            const int started = threadsOfThisProcess() - before;
            std::mutex lock;
            std::set<std::thread::id> seen;
            parallelForEach(256, [&](std::size_t) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::lock_guard<std::mutex> g(lock);
                seen.insert(std::this_thread::get_id());
            });
            const int count = Scheduler::threadCount();
            std::cerr << "started " << started << ", ran on " << seen.size() << ", count " << count;
            std::exit(started >= 3 && seen.size() <= 4 && count >= 1 && count <= 3 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
