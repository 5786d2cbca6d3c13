/*
 * Runs two counting tasks and a throwing one on a named standby thread, waiting after each so that
 * the captured locals can be read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>

#include "Brivel/Exception.h"
#include "Brivel/StandbyThread.h"

using namespace Brivel;

TEST(StandbyThread, RunsTasksInOrderWithNameAndReraises) {
    StandbyThread t(StandbyThread::Config{1048576, "_HALVET_STANDALONE_Thread"});
    std::atomic<int> n{0};
    std::string name;
    t.invoke([&] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof(buf));
        name = buf;
        ++n;
    });
    t.waitForThis();
    EXPECT_EQ(n.load(), 1);
    // Linux thread names hold 15 characters plus the terminator, so the longer configured name
    // arrives cut.
    EXPECT_EQ(name, "_HALVET_STANDAL");
    t.invoke([] { throw Exception("boom"); });
    EXPECT_THROW(t.waitForThis(), Exception);
    // The error is handed over once; the thread goes on working.
    t.invoke([&] { ++n; });
    t.waitForThis();
    EXPECT_EQ(n.load(), 2);
}
