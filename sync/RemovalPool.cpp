#include "sync/RemovalPool.h"

#include "base/Deletion.h"
#include "sync/SyncProgress.h"
#include "sync/WorkQueue.h"

// Measured under Wine, deleting 50,000 files: one thread 230 microseconds a
// file, three 105, six 85, by then the wineserver is busy two thirds of the time.
static const int kThreads = 6;

// The removals wait unbounded: the phase's list holds every path already.
struct RemovalPool {
    WorkQueue<String> queue;
};

static void removeWithCount(const String& path) {
    if (deleteWithRetry(path.orEmpty())) countDeleted();
}

static void removalStep(void*, String& path) { removeWithCount(path); }

RemovalPool* startRemovalPool() {
    RemovalPool* pool = new RemovalPool();
    if (startWorkQueue(pool->queue, removalStep, pool, kThreads, 0)) return pool;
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
