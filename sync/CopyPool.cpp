#include "sync/CopyPool.h"

#include <cstdint>
#include <map>

#include <windows.h>

#include "base/CopyEngine.h"
#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "sync/SyncProgress.h"
#include "sync/SyncStop.h"
#include "sync/SyncTexts.h"
#include "sync/WorkQueue.h"

// Measured under Wine, 10,000 files of 4 KiB: one thread 480 microseconds a
// file, two 325, four 300, eight 315; the wineserver is the limit then.
static const int kThreads = 4;
// Copies queued at most: the walk stays a few files ahead of them, so that a
// stop finds it where the copies are and no copy is started after it.
static const size_t kMostQueued = 2 * kThreads;

namespace {

// A copy with its place in the walk's order.
struct QueuedCopy {
    uint64_t place;
    CopyJob job;
};

// A copy's status line; an empty text when it has none (cut short by a stop).
struct StatusLine {
    String text;
    LogKind kind;
};

}  // namespace

// The status lines are written in the order the walk queued the copies: a
// finished copy's line waits until those before it are out. `nextPlace` is
// the walk's own; the copy threads share the rest, guarded by `linesGuard`.
struct CopyPool {
    WorkQueue<QueuedCopy> queue;
    uint64_t nextPlace;                    // of the next copy queued
    SRWLOCK linesGuard;
    uint64_t nextLine;                     // the place whose line is written next
    std::map<uint64_t, StatusLine> lines;  // finished copies waiting for their turn
    std::vector<CopyJob> copiedNew;
};

// The copy and its status line. True when copied.
static bool copyJob(const CopyJob& job, StatusLine& line) {
    bool copied = copyFileOver(job.longSource.orEmpty(), job.longTarget.orEmpty(), &syncRequested,
                               job.targetAbsent);
    if (!copied && syncStopRequested()) return false;  // cut short by the stop: no line
    // Gone from the source since the walk listed it (renamed or deleted
    // meanwhile): nothing to copy, and no failure; the delete pass or the
    // records held for after the run take its target item.
    if (!copied && itemAbsent(job.sourcePath)) return false;
    if (copied) countCopied(job.update);
    line.text = String(job.update ? kUpdatingTheFile : kCopyingTheFile);
    line.text.append(job.sourcePath);
    line.text.append(copied ? kCopyOk : (job.update ? kUpdateError : kCopyError));
    line.kind = (job.update && copied) ? LogInfo : LogError;
    return copied;
}

bool copyWithLine(const CopyJob& job) {
    StatusLine line;
    bool copied = copyJob(job, line);
    if (!line.text.isEmpty()) logStatus(line.text, line.kind);
    return copied;
}

// Writes the lines whose turn has come (linesGuard held).
static void writeLinesInTurn(CopyPool* pool) {
    for (auto next = pool->lines.find(pool->nextLine); next != pool->lines.end();
         next = pool->lines.find(pool->nextLine)) {
        if (!next->second.text.isEmpty()) logStatus(next->second.text, next->second.kind);
        pool->lines.erase(next);
        ++pool->nextLine;
    }
}

static void copyStep(void* owner, QueuedCopy& copy) {
    CopyPool* pool = static_cast<CopyPool*>(owner);
    // Nothing is started once the synchronization is stopped.
    StatusLine line;
    bool copied = !syncStopRequested() && copyJob(copy.job, line);
    AcquireSRWLockExclusive(&pool->linesGuard);
    if (copied && copy.job.node >= 0) pool->copiedNew.push_back(std::move(copy.job));
    pool->lines[copy.place] = std::move(line);
    writeLinesInTurn(pool);
    ReleaseSRWLockExclusive(&pool->linesGuard);
}

CopyPool* startCopyPool() {
    CopyPool* pool = new CopyPool();
    pool->nextPlace = 0;
    InitializeSRWLock(&pool->linesGuard);
    pool->nextLine = 0;
    if (startWorkQueue(pool->queue, copyStep, pool, kThreads, kMostQueued)) return pool;
    delete pool;
    return nullptr;
}

void copyLater(CopyPool* pool, CopyJob job, std::vector<CopyJob>& copiedNew) {
    if (!pool) {
        if (copyWithLine(job) && job.node >= 0) copiedNew.push_back(std::move(job));
        return;
    }
    putWork(pool->queue, QueuedCopy{pool->nextPlace++, std::move(job)});
}

void finishCopies(CopyPool* pool, bool all, std::vector<CopyJob>& copiedNew) {
    if (!pool) return;
    endWorkQueue(pool->queue, all);
    // Lines still waiting for one dropped before them (a stop): theirs come now, in order.
    for (auto& waiting : pool->lines) {
        if (!waiting.second.text.isEmpty()) logStatus(waiting.second.text, waiting.second.kind);
    }
    for (CopyJob& job : pool->copiedNew) copiedNew.push_back(std::move(job));
    delete pool;
}
