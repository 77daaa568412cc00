#include "sync/RemovalPool.h"

#include "base/Deletion.h"
#include "sync/SyncProgress.h"
#include "sync/SyncStop.h"
#include "sync/WorkQueue.h"

// Measured under Wine, deleting 50,000 files: one thread 230 microseconds a
// file, three 105, six 85, by then the wineserver is busy two thirds of the time.
static const int kThreads = 6;
// Removals queued at most: the phase stays a few files ahead of them, so that
// a stop finds it where the removals are, and what it has not reached stays.
static const size_t kMostQueued = 2 * kThreads;

struct RemovalPool {
    WorkQueue<String> queue;
};

static void removeWithCount(const String& path) {
    if (deleteWithRetry(path.orEmpty())) countDeleted();
}

// Nothing is removed once the synchronization is stopped.
static void removalStep(void*, String& path) {
    if (!syncStopRequested()) removeWithCount(path);
}

RemovalPool* startRemovalPool() {
    RemovalPool* pool = new RemovalPool();
    if (startWorkQueue(pool->queue, removalStep, pool, kThreads, kMostQueued)) return pool;
    delete pool;
    return nullptr;
}

void removeLater(RemovalPool* pool, const String& path) {
    if (!pool) {
        removeWithCount(path);
        return;
    }
    putWork(pool->queue, path);
}

void finishRemovals(RemovalPool* pool, bool all) {
    if (!pool) return;
    endWorkQueue(pool->queue, all);
    delete pool;
}
