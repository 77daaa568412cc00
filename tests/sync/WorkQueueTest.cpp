// The worker queue with its own threads: every item carried out once, in the
// order it waits; a producer held while the queue is full and the workers
// while the most held are held; a stop that wakes every waiter at once and
// after which nothing more is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <windows.h>

#include "support/TestSupport.h"
#include "sync/WorkQueue.h"

namespace {

const DWORD kHang = 20000;  // far beyond any wait here: only a hang reaches it

// A queue of numbers whose step records each one; while the gate is shut,
// every step waits at it.
struct Numbers {
    WorkQueue<int> queue;
    HANDLE gate = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    std::atomic<int> begun{0};
    std::atomic<int> ended{0};
    std::atomic<int> inHand{0};    // stepped and not let go of (queues that hold)
    std::atomic<int> mostInHand{0};
    std::mutex guard;
    std::vector<int> stepped;

    ~Numbers() { CloseHandle(gate); }
    bool start(int threads, size_t mostWaiting, size_t mostHeld = 0) {
        return startWorkQueue(queue, step, this, threads, mostWaiting, mostHeld);
    }
    static void step(void* owner, int& item) {
        Numbers& numbers = *static_cast<Numbers*>(owner);
        ++numbers.begun;
        int now = ++numbers.inHand;
        for (int most = numbers.mostInHand; now > most && !numbers.mostInHand.compare_exchange_weak(most, now);) {
        }
        WaitForSingleObject(numbers.gate, INFINITE);
        std::lock_guard<std::mutex> hold(numbers.guard);
        numbers.stepped.push_back(item);
        ++numbers.ended;
    }
    size_t waiting() {
        AcquireSRWLockShared(&queue.guard);
        size_t count = queue.waiting.size();
        ReleaseSRWLockShared(&queue.guard);
        return count;
    }
    std::vector<int> steppedSoFar() {
        std::lock_guard<std::mutex> hold(guard);
        return stepped;
    }
    // Lets go of one held item, as the owner of its result does.
    void letGoOfOne() {
        --inHand;
        letGoOfWork(queue);
    }
};

std::vector<int> upTo(int count) {
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i) numbers.push_back(i);
    return numbers;
}

// A thread of the test's own that says when it has ended.
struct Helper {
    template <typename Body>
    explicit Helper(Body body) : thread([this, body] {
        body();
        ended = true;
    }) {}
    std::atomic<bool> ended{false};
    std::thread thread;
};

// Joins a helper that must end now that it has been released; false when it
// still waits.
bool joinReleased(Helper& helper) {
    if (!waitFor([&] { return helper.ended.load(); }, kHang)) {
        helper.thread.detach();
        return false;
    }
    helper.thread.join();
    return true;
}

TEST(WorkQueue, CarriesOutEveryItemOnceAndOneWorkerInTheirOrder) {
    struct Case {
        int threads;
        size_t mostWaiting;
    } cases[] = {{1, 0}, {1, 3}, {4, 0}, {4, 3}, {6, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " workers, at most " << c.mostWaiting << " waiting");
        Numbers numbers;
        ASSERT_TRUE(numbers.start(c.threads, c.mostWaiting));
        for (int i = 0; i < 3000; ++i) ASSERT_TRUE(putWork(numbers.queue, i));
        endWorkQueue(numbers.queue, true);
        std::vector<int> stepped = numbers.steppedSoFar();
        if (c.threads == 1) {
            EXPECT_EQ(upTo(3000), stepped);
        } else {
            std::sort(stepped.begin(), stepped.end());
            EXPECT_EQ(upTo(3000), stepped);  // none lost, none twice
        }
        EXPECT_TRUE(numbers.queue.threads.empty());
    }
}

TEST(WorkQueue, AnItemPutFirstIsTakenNext) {
    Numbers numbers;
    ASSERT_TRUE(numbers.start(1, 0));
    ResetEvent(numbers.gate);
    putWork(numbers.queue, 0);
    ASSERT_TRUE(waitFor([&] { return numbers.begun == 1; }, kHang));
    putWork(numbers.queue, 1);
    putWork(numbers.queue, 2);
    putWork(numbers.queue, 3, true);
    putWork(numbers.queue, 4, true);
    SetEvent(numbers.gate);
    endWorkQueue(numbers.queue, true);
    EXPECT_EQ((std::vector<int>{0, 4, 3, 1, 2}), numbers.steppedSoFar());
}

TEST(WorkQueue, AProducerWaitsWhileTheQueueIsFull) {
    const size_t kMost = 3;
    Numbers numbers;
    ASSERT_TRUE(numbers.start(1, kMost));
    ResetEvent(numbers.gate);
    std::atomic<int> put{0};
    size_t mostSeen = 0;
    Helper producer([&] {
        for (int i = 0; i < 20; ++i) {
            putWork(numbers.queue, i);
            ++put;
            mostSeen = std::max(mostSeen, numbers.waiting());
        }
    });
    // One item in the step at the gate, the queue full behind it: the
    // producer is held at its next item.
    ASSERT_TRUE(waitFor([&] { return numbers.begun == 1 && numbers.waiting() == kMost; }, kHang));
    EXPECT_EQ(static_cast<int>(kMost) + 1, put.load());
    SetEvent(numbers.gate);
    ASSERT_TRUE(joinReleased(producer));
    endWorkQueue(numbers.queue, true);
    EXPECT_EQ(upTo(20), numbers.steppedSoFar());
    EXPECT_LE(mostSeen, kMost);
}

TEST(WorkQueue, TheWorkersTakeNothingWhileTheMostHeldAreHeld) {
    const int kMostHeld = 3;
    Numbers numbers;
    ASSERT_TRUE(numbers.start(2, 0, kMostHeld));
    for (int i = 0; i < 12; ++i) putWork(numbers.queue, i);
    // The items' owner lets go of one whenever the workers stand still.
    while (numbers.steppedSoFar().size() < 12) {
        ASSERT_TRUE(waitFor([&] { return numbers.inHand == kMostHeld || numbers.steppedSoFar().size() == 12; }, kHang));
        if (numbers.steppedSoFar().size() < 12) numbers.letGoOfOne();
    }
    endWorkQueue(numbers.queue, true);
    EXPECT_EQ(kMostHeld, numbers.mostInHand.load());
    std::vector<int> stepped = numbers.steppedSoFar();
    std::sort(stepped.begin(), stepped.end());
    EXPECT_EQ(upTo(12), stepped);
}

TEST(WorkQueue, AWaiterForAResultLooksAgainWhenAStepEnds) {
    Numbers numbers;
    ASSERT_TRUE(numbers.start(2, 0));
    ResetEvent(numbers.gate);
    putWork(numbers.queue, 7);
    bool seen = false;
    Helper waiter([&] {
        seen = awaitWork(numbers.queue, [&] { return numbers.ended == 1; });
    });
    ASSERT_TRUE(waitFor([&] { return numbers.begun == 1; }, kHang));
    SetEvent(numbers.gate);
    ASSERT_TRUE(joinReleased(waiter));
    EXPECT_TRUE(seen);
    endWorkQueue(numbers.queue, true);
}

// Producers held by a full queue, workers held by the most held, one waiting
// for a result that never comes: the stop sets them all going.
TEST(WorkQueue, AStopWakesEveryWaiterAtOnceAndNothingMoreIsTaken) {
    Numbers numbers;
    ASSERT_TRUE(numbers.start(2, 2, 1));
    putWork(numbers.queue, 0);  // taken and held
    ASSERT_TRUE(waitFor([&] { return numbers.steppedSoFar().size() == 1; }, kHang));
    putWork(numbers.queue, 1);
    putWork(numbers.queue, 2);  // the queue is full
    std::atomic<int> waiters{0};
    bool putAfter[2] = {true, true};
    bool resultSeen = true;
    Helper producerA([&] {
        ++waiters;
        putAfter[0] = putWork(numbers.queue, 10);
    });
    Helper producerB([&] {
        ++waiters;
        putAfter[1] = putWork(numbers.queue, 11);
    });
    Helper awaiting([&] {
        ++waiters;
        resultSeen = awaitWork(numbers.queue, [] { return false; });
    });
    ASSERT_TRUE(waitFor([&] { return waiters == 3; }, kHang));
    Sleep(50);  // time for them to reach their waits (the test holds either way)

    stopWork(numbers.queue);
    ASSERT_TRUE(joinReleased(producerA));
    ASSERT_TRUE(joinReleased(producerB));
    ASSERT_TRUE(joinReleased(awaiting));
    EXPECT_FALSE(putAfter[0]);
    EXPECT_FALSE(putAfter[1]);
    EXPECT_FALSE(resultSeen);
    EXPECT_FALSE(putWork(numbers.queue, 20));
    Helper end([&] { endWorkQueue(numbers.queue, true); });  // a stopped queue ends at once
    ASSERT_TRUE(joinReleased(end));
    EXPECT_EQ((std::vector<int>{0}), numbers.steppedSoFar());
    EXPECT_EQ(0u, numbers.waiting());  // what waited is dropped
}

TEST(WorkQueue, EndingWithoutAllFinishesTheStepsUnderWayAndDropsTheRest) {
    Numbers numbers;
    ASSERT_TRUE(numbers.start(2, 0));
    ResetEvent(numbers.gate);
    for (int i = 0; i < 10; ++i) putWork(numbers.queue, i);
    ASSERT_TRUE(waitFor([&] { return numbers.begun == 2; }, kHang));
    Helper end([&] { endWorkQueue(numbers.queue, false); });
    ASSERT_TRUE(waitFor([&] { return numbers.waiting() == 0; }, kHang));
    SetEvent(numbers.gate);
    ASSERT_TRUE(joinReleased(end));
    std::vector<int> stepped = numbers.steppedSoFar();
    std::sort(stepped.begin(), stepped.end());
    EXPECT_EQ((std::vector<int>{0, 1}), stepped);
    EXPECT_EQ(2, numbers.begun.load());
}

}  // namespace
