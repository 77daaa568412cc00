// Worker records: running while alive, the worker recording its own end,
// restart, a start that returns once the thread runs (or has announced
// itself), and a stop that waits for the worker before it terminates anything.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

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
    void SetUp() override { initialiseStateFlags(); }
    void TearDown() override { initialiseStateFlags(); }
};

TEST_F(Workers, RoutineThatReturnsIsRecordedAsEnded) {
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
    // The thread runs once the start returns; its routine's first line follows.
    ASSERT_TRUE(waitFor([&] { return started.load(); }, 5000));
    requestExit();
    stopWorker(record);
    EXPECT_FALSE(record->running);
    EXPECT_EQ(0u, record->exitCode);  // ended by itself, not terminated
}

// A worker that ended by itself is no termination; a forced one is
// remembered, so that the shutdown frees and writes nothing after it.
TEST_F(Workers, TerminateEndsAWorkerThatNeverStops) {
    WorkerThread* ended = newWorkerThread(returnAtOnce, nullptr);
    startWorker(ended);
    EXPECT_TRUE(waitFor([&] { return !ended->running; }, 5000));
    stopWorker(ended);
    EXPECT_FALSE(workerWasTerminated());
    WorkerThread* record = newWorkerThread(neverStops, nullptr);
    startWorker(record);
    ASSERT_TRUE(record->running);
    EXPECT_TRUE(terminateWorker(record));
    EXPECT_TRUE(workerWasTerminated());
    EXPECT_FALSE(record->running);
    EXPECT_EQ(nullptr, record->thread);
    EXPECT_EQ(0xFFFFFFFFu, record->exitCode);
}

// Workers that note the order in which they came up.
struct StartOrder {
    std::atomic<int> next{0};
    int seen[12];
    HANDLE release;
};
StartOrder order;

int noteStartThenWait(void* parameter) {
    int index = *static_cast<int*>(parameter);
    Sleep((index * 7) % 40);  // a set-up of its own, longer for some
    order.seen[order.next++] = index;
    if (index % 2 == 0) announceWorkerStarted();  // odd ones return first, unannounced
    WaitForSingleObject(order.release, index % 2 == 0 ? 10000 : 0);
    return 0;
}

TEST_F(Workers, StartReturnsOnceTheWorkerRunsOrHasAnnouncedItselfSoStartsKeepTheirOrder) {
    order.next = 0;
    order.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    static int indexes[12];
    std::vector<WorkerThread*> records;
    for (int i = 0; i < 12; ++i) {
        indexes[i] = i;
        records.push_back(newWorkerThread(noteStartThenWait, &indexes[i]));
        records.back()->announcesStart = true;
        startWorker(records.back());
        EXPECT_EQ(i + 1, order.next.load()) << "worker " << i << " was not ready when its start returned";
    }
    for (int i = 0; i < 12; ++i) EXPECT_EQ(i, order.seen[i]);
    SetEvent(order.release);
    for (WorkerThread* record : records) EXPECT_TRUE(waitFor([&] { return !record->running; }, 5000));
    CloseHandle(order.release);
}

int endWhenReleased(void* parameter) {
    WaitForSingleObject(static_cast<HANDLE>(parameter), 10000);
    return 0;
}

// A worker that ends just as terminateWorker looks at it: at the moment its
// end becomes visible to every waiter, or a little before or after. Whatever
// the order, its handle is closed once and the record ends idle.
TEST_F(Workers, AWorkerEndingWhileItIsTerminatedLeavesNoHandleBehind) {
    for (int round = 0; round < 24; ++round) {
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WorkerThread* record = newWorkerThread(endWhenReleased, release);
        DWORD handlesBefore = 0;
        GetProcessHandleCount(GetCurrentProcess(), &handlesBefore);
        startWorker(record);
        ASSERT_TRUE(record->running);
        HANDLE seen = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), record->thread, GetCurrentProcess(), &seen,
                                    SYNCHRONIZE, FALSE, 0));
        SetEvent(release);
        if (round % 3 == 0) {
            WaitForSingleObject(seen, 5000);  // ended: any waiter wakes now too
        } else {
            for (volatile int spin = 0; spin < round * 2000; ++spin) {
            }
        }
        terminateWorker(record);
        EXPECT_TRUE(waitFor([&] { return !record->running; }, 5000)) << "round " << round;
        WaitForSingleObject(seen, 5000);
        CloseHandle(seen);
        EXPECT_EQ(nullptr, record->thread) << "round " << round;
        // Nothing the record took is left open once its end is recorded.
        DWORD handlesAfter = 0;
        ASSERT_TRUE(waitFor([&] {
            GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
            return handlesAfter <= handlesBefore;
        }, 2000)) << "round " << round << ": " << handlesAfter - handlesBefore << " more handles";
        CloseHandle(release);
    }
}

}  // namespace
