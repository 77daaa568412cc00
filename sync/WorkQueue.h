// A worker queue: a few threads of its own take the items put into it, in
// the order they wait, and carry out one step for each.
//
// The synchronization walks hand their slow calls to such queues (listings
// read ahead, copies, removals): under Wine each call waits for round trips
// to the wineserver, and several under way at once keep it busy instead.
//
// Bounded twice over: a producer waits while `mostWaiting` items wait (the
// walk stays only a few copies ahead of them), and the workers take nothing
// while `mostHeld` taken items are held, each from its taking until it is let
// go of (the read-ahead's listings wait to be collected: its memory bound).
// A stop wakes every waiter at once (producers, workers, those awaiting a
// result); after it nothing more is put or taken, and what waits is dropped.
//
// How it works: one lock guards the queue. The workers sleep on `workReady`
// (an item to take and room to hold it, or the end); producers and those
// awaiting a result sleep on `changed` (room, a step finished, the end).
#pragma once

#include <deque>
#include <utility>
#include <vector>

#include <windows.h>

template <typename Item>
struct WorkQueue {
    // Set by startWorkQueue before the workers start.
    void (*step)(void* owner, Item& item);
    void* owner;
    size_t mostWaiting;  // 0: no bound
    size_t mostHeld;     // 0: no item is held
    // Guarded by `guard`.
    SRWLOCK guard;
    CONDITION_VARIABLE workReady;
    CONDITION_VARIABLE changed;
    std::deque<Item> waiting;  // the next to be taken first
    size_t held;               // taken and not let go of yet
    bool closed;               // nothing more comes: the workers end once none waits
    bool stopped;
    std::vector<HANDLE> threads;  // the workers; joined by endWorkQueue
};

// Starts up to `threadCount` workers that call `step(owner, item)` for each
// item taken. False when no thread could be started: the caller then does the
// work itself.
template <typename Item>
bool startWorkQueue(WorkQueue<Item>& queue, void (*step)(void* owner, Item& item), void* owner,
                    int threadCount, size_t mostWaiting, size_t mostHeld = 0);

// Puts the item behind those waiting, or with `first` in front of them (the
// next taken); waits while the queue is full. False once the queue is stopped
// or closed: the item is not queued.
template <typename Item>
bool putWork(WorkQueue<Item>& queue, Item item, bool first = false);

// One held item is let go of: room for the workers to take another.
template <typename Item>
void letGoOfWork(WorkQueue<Item>& queue);

// Waits until `ready()` holds (asked with the queue held, again after every
// step the workers finish) or the queue is stopped. Returns the last answer.
template <typename Item, typename Ready>
bool awaitWork(WorkQueue<Item>& queue, Ready ready);

// Wakes every waiter at once; nothing more is put or taken, and the items
// waiting are dropped. The steps under way go on to their end.
template <typename Item>
void stopWork(WorkQueue<Item>& queue);

// Ends the workers and waits for them: with `all` once they have carried out
// every item put (a queue that holds items must have them let go of
// meanwhile), else as stopWork does.
template <typename Item>
void endWorkQueue(WorkQueue<Item>& queue, bool all);

// The queue's threads, started together and ended together (WorkQueue.cpp).
int startWorkerThreads(LPTHREAD_START_ROUTINE routine, void* parameter, int count, std::vector<HANDLE>& threads);
void joinWorkerThreads(std::vector<HANDLE>& threads);

//--- how it is done

// A worker's take: false at the end (stopped, or closed with nothing waiting).
template <typename Item>
bool takeWork(WorkQueue<Item>& queue, Item& item) {
    AcquireSRWLockExclusive(&queue.guard);
    for (;;) {
        if (queue.stopped || (queue.closed && queue.waiting.empty())) break;
        bool roomToHold = queue.mostHeld == 0 || queue.held < queue.mostHeld;
        if (!queue.waiting.empty() && roomToHold) {
            item = std::move(queue.waiting.front());
            queue.waiting.pop_front();
            if (queue.mostHeld > 0) ++queue.held;
            ReleaseSRWLockExclusive(&queue.guard);
            WakeAllConditionVariable(&queue.changed);  // room in the queue
            return true;
        }
        SleepConditionVariableSRW(&queue.workReady, &queue.guard, INFINITE, 0);
    }
    ReleaseSRWLockExclusive(&queue.guard);
    return false;
}

template <typename Item>
DWORD WINAPI workQueueThread(void* parameter) {
    WorkQueue<Item>& queue = *static_cast<WorkQueue<Item>*>(parameter);
    for (;;) {
        Item item;
        if (!takeWork(queue, item)) break;
        queue.step(queue.owner, item);
        // A step's result is published before this: whoever awaits it asks
        // again. Taking the guard orders the wake after a waiter's last look.
        AcquireSRWLockExclusive(&queue.guard);
        ReleaseSRWLockExclusive(&queue.guard);
        WakeAllConditionVariable(&queue.changed);
    }
    return 0;
}

template <typename Item>
bool startWorkQueue(WorkQueue<Item>& queue, void (*step)(void* owner, Item& item), void* owner,
                    int threadCount, size_t mostWaiting, size_t mostHeld) {
    queue.step = step;
    queue.owner = owner;
    queue.mostWaiting = mostWaiting;
    queue.mostHeld = mostHeld;
    InitializeSRWLock(&queue.guard);
    InitializeConditionVariable(&queue.workReady);
    InitializeConditionVariable(&queue.changed);
    queue.held = 0;
    queue.closed = false;
    queue.stopped = false;
    return startWorkerThreads(workQueueThread<Item>, &queue, threadCount, queue.threads) > 0;
}

template <typename Item>
bool putWork(WorkQueue<Item>& queue, Item item, bool first) {
    AcquireSRWLockExclusive(&queue.guard);
    while (!queue.stopped && !queue.closed && queue.mostWaiting > 0 && queue.waiting.size() >= queue.mostWaiting) {
        SleepConditionVariableSRW(&queue.changed, &queue.guard, INFINITE, 0);
    }
    bool open = !queue.stopped && !queue.closed;
    if (open && first) queue.waiting.push_front(std::move(item));
    if (open && !first) queue.waiting.push_back(std::move(item));
    ReleaseSRWLockExclusive(&queue.guard);
    if (open) WakeConditionVariable(&queue.workReady);
    return open;
}

template <typename Item>
void letGoOfWork(WorkQueue<Item>& queue) {
    AcquireSRWLockExclusive(&queue.guard);
    if (queue.held > 0) --queue.held;
    ReleaseSRWLockExclusive(&queue.guard);
    WakeConditionVariable(&queue.workReady);
}

template <typename Item, typename Ready>
bool awaitWork(WorkQueue<Item>& queue, Ready ready) {
    AcquireSRWLockExclusive(&queue.guard);
    bool isReady = ready();
    while (!isReady && !queue.stopped) {
        SleepConditionVariableSRW(&queue.changed, &queue.guard, INFINITE, 0);
        isReady = ready();
    }
    ReleaseSRWLockExclusive(&queue.guard);
    return isReady;
}

// Sets one of the two end marks and wakes everybody.
template <typename Item>
void markWorkEnd(WorkQueue<Item>& queue, bool stop) {
    std::deque<Item> dropped;
    AcquireSRWLockExclusive(&queue.guard);
    if (stop) {
        queue.stopped = true;
        dropped.swap(queue.waiting);
    } else {
        queue.closed = true;
    }
    ReleaseSRWLockExclusive(&queue.guard);
    WakeAllConditionVariable(&queue.workReady);
    WakeAllConditionVariable(&queue.changed);
}

template <typename Item>
void stopWork(WorkQueue<Item>& queue) {
    markWorkEnd(queue, true);
}

template <typename Item>
void endWorkQueue(WorkQueue<Item>& queue, bool all) {
    markWorkEnd(queue, !all);
    joinWorkerThreads(queue.threads);
}
