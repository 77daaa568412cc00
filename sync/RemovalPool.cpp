#include "sync/RemovalPool.h"

#include <deque>

#include <windows.h>

#include "base/Deletion.h"
#include "sync/HelperThreads.h"
#include "sync/SyncProgress.h"

// Measured under Wine, deleting 50,000 files: one thread 230 microseconds a
// file, three 105, six 85, by then the wineserver is busy two thirds of the time.
static const int kThreads = 6;

// Guarded by `guard`; the threads wait on `changed` for work or the end.
struct RemovalPool {
    SRWLOCK guard;
    CONDITION_VARIABLE changed;
    std::deque<String> queued;
    bool ending;    // no more removals will be queued
    bool dropping;  // those not started are not carried out
    HANDLE threads[kThreads];
    int threadCount;
};

static DWORD WINAPI removalThread(void* parameter) {
    RemovalPool* pool = static_cast<RemovalPool*>(parameter);
    AcquireSRWLockExclusive(&pool->guard);
    for (;;) {
        while (pool->queued.empty() && !pool->ending) {
            SleepConditionVariableSRW(&pool->changed, &pool->guard, INFINITE, 0);
        }
        if (pool->queued.empty() || pool->dropping) break;
        String path = std::move(pool->queued.front());
        pool->queued.pop_front();
        ReleaseSRWLockExclusive(&pool->guard);
        if (deleteWithRetry(path.orEmpty())) countDeleted();
        AcquireSRWLockExclusive(&pool->guard);
    }
    ReleaseSRWLockExclusive(&pool->guard);
    return 0;
}

RemovalPool* startRemovalPool() {
    RemovalPool* pool = new RemovalPool();
    InitializeSRWLock(&pool->guard);
    InitializeConditionVariable(&pool->changed);
    pool->ending = false;
    pool->dropping = false;
    pool->threadCount = startHelperThreads(removalThread, pool, kThreads, pool->threads);
    if (pool->threadCount > 0) return pool;
    delete pool;
    return nullptr;
}

void removeLater(RemovalPool* pool, const String& path) {
    if (!pool) {
        if (deleteWithRetry(path.orEmpty())) countDeleted();
        return;
    }
    AcquireSRWLockExclusive(&pool->guard);
    pool->queued.push_back(path);
    WakeConditionVariable(&pool->changed);
    ReleaseSRWLockExclusive(&pool->guard);
}

void finishRemovals(RemovalPool* pool, bool all) {
    if (!pool) return;
    AcquireSRWLockExclusive(&pool->guard);
    pool->ending = true;
    pool->dropping = !all;
    WakeAllConditionVariable(&pool->changed);
    ReleaseSRWLockExclusive(&pool->guard);
    joinHelperThreads(pool->threads, pool->threadCount);
    delete pool;
}
