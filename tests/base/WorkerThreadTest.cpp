// Worker records: running while alive, the waiter recording the end, restart,
// and a stop that waits for the worker before it terminates anything.
#include <gtest/gtest.h>

#include <atomic>

#include "base/StateFlags.h"
#include "base/WorkerThread.h"
#include "support/TestSupport.h"

namespace {

std::atomic<int> runs{0};

int returnAtOnce(void*) {
    ++runs;
    return 7;
}

int runUntilExit(void* parameter) {
    static_cast<std::atomic<bool>*>(parameter)->store(true);
    while (!waitForExit(1000)) {
    }
    return 0;
}

int neverStops(void*) {
    for (;;) Sleep(50);  // deaf to the exit event: only termination ends it
    return 0;
}

struct Workers : ::testing::Test {
    void SetUp() override { resetStateFlags(); }
    void TearDown() override { resetStateFlags(); }
};

TEST_F(Workers, RoutineThatReturnsIsRecordedByItsWaiter) {
    runs = 0;
    WorkerThread* record = newWorkerThread(returnAtOnce, nullptr);
    startWorker(record);
    ASSERT_TRUE(waitFor([&] { return !record->running; }, 5000));
    EXPECT_EQ(1, runs.load());
    EXPECT_EQ(nullptr, record->thread);
    EXPECT_EQ(0u, record->exitCode);  // the start routine ends with 0
    EXPECT_NE(0u, record->threadId);

    // Stopping or terminating an ended worker does nothing.
    EXPECT_FALSE(terminateWorker(record));
    stopWorker(record);
    EXPECT_EQ(0u, record->exitCode);

    // The same record starts a fresh thread.
    startWorker(record);
    ASSERT_TRUE(waitFor([&] { return !record->running; }, 5000));
    EXPECT_EQ(2, runs.load());
}

TEST_F(Workers, StopOfANeverStartedRecordDoesNothing) {
    WorkerThread* record = newWorkerThread(returnAtOnce, nullptr);
    stopWorker(record);
    EXPECT_FALSE(record->running);
    EXPECT_EQ(nullptr, record->thread);
    EXPECT_FALSE(terminateWorker(record));
}

TEST_F(Workers, StopLetsAWorkerThatWatchesTheExitEventEndByItself) {
    std::atomic<bool> started{false};
    WorkerThread* record = newWorkerThread(runUntilExit, &started);
    startWorker(record);
    EXPECT_TRUE(record->running);
    EXPECT_TRUE(started);
    requestExit();
    stopWorker(record);
    EXPECT_FALSE(record->running);
    EXPECT_EQ(0u, record->exitCode);  // ended by itself, not terminated
}

TEST_F(Workers, TerminateEndsAWorkerThatNeverStops) {
    WorkerThread* record = newWorkerThread(neverStops, nullptr);
    startWorker(record);
    ASSERT_TRUE(record->running);
    EXPECT_TRUE(terminateWorker(record));
    EXPECT_FALSE(record->running);
    EXPECT_EQ(nullptr, record->thread);
    EXPECT_EQ(nullptr, record->waiter);
    EXPECT_EQ(0xFFFFFFFFu, record->exitCode);
}

}  // namespace
