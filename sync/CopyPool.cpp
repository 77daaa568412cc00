#include "sync/CopyPool.h"

#include <cstdint>
#include <deque>
#include <map>

#include <windows.h>

#include "base/CopyEngine.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "sync/HelperThreads.h"
#include "sync/SyncProgress.h"
#include "sync/SyncStop.h"
#include "sync/SyncTexts.h"

// Measured under Wine, 10,000 files of 4 KiB: one thread 480 microseconds a
// file, two 325, four 300, eight 315; the wineserver is the limit then.
static const int kThreads = 4;
// Copies queued at most: the walk stays a few files ahead of them, so that a
// stop finds it where the copies are and no copy is started after it.
static const size_t kMostQueued = 2 * kThreads;

namespace {

// A copy's status line; an empty text when it has none (cut short by a stop).
struct StatusLine {
    String text;
    LogKind kind;
};

}  // namespace

// Guarded by `guard`; the threads wait on `changed` for work or the end, the
// walk for room in the queue. The status lines are written in the order the
// walk queued the copies: a finished copy's line waits until those before it
// are out.
struct CopyPool {
    SRWLOCK guard;
    CONDITION_VARIABLE changed;
    std::deque<std::pair<uint64_t, CopyJob>> queued;  // with its place in the walk's order
    uint64_t nextPlace;                   // of the next copy queued
    uint64_t nextLine;                    // the place whose line is written next
    std::map<uint64_t, StatusLine> lines;  // finished copies waiting for their turn
    std::vector<CopyJob> copiedNew;
    bool ending;    // no more copies will be queued
    bool dropping;  // those not started are not carried out
    HANDLE threads[kThreads];
    int threadCount;
};

// The copy and its status line. True when copied.
static bool copyJob(const CopyJob& job, StatusLine& line) {
    bool copied = copyFileOver(job.longSource.orEmpty(), job.longTarget.orEmpty(), &syncRequested,
                               job.targetAbsent);
    if (!copied && syncStopRequested()) return false;  // cut short by the stop: no line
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

// Writes the lines whose turn has come (guard held).
static void writeLinesInTurn(CopyPool* pool) {
    for (auto next = pool->lines.find(pool->nextLine); next != pool->lines.end();
         next = pool->lines.find(pool->nextLine)) {
        if (!next->second.text.isEmpty()) logStatus(next->second.text, next->second.kind);
        pool->lines.erase(next);
        ++pool->nextLine;
    }
}

static DWORD WINAPI copyThread(void* parameter) {
    CopyPool* pool = static_cast<CopyPool*>(parameter);
    AcquireSRWLockExclusive(&pool->guard);
    for (;;) {
        while (pool->queued.empty() && !pool->ending) {
            SleepConditionVariableSRW(&pool->changed, &pool->guard, INFINITE, 0);
        }
        if (pool->queued.empty() || pool->dropping) break;
        uint64_t place = pool->queued.front().first;
        CopyJob job = std::move(pool->queued.front().second);
        pool->queued.pop_front();
        WakeAllConditionVariable(&pool->changed);  // room in the queue
        ReleaseSRWLockExclusive(&pool->guard);
        // Nothing is started once the synchronization is stopped.
        StatusLine line;
        bool copied = !syncStopRequested() && copyJob(job, line);
        AcquireSRWLockExclusive(&pool->guard);
        if (copied && job.node >= 0) pool->copiedNew.push_back(std::move(job));
        pool->lines[place] = std::move(line);
        writeLinesInTurn(pool);
    }
    ReleaseSRWLockExclusive(&pool->guard);
    return 0;
}

CopyPool* startCopyPool() {
    CopyPool* pool = new CopyPool();
    InitializeSRWLock(&pool->guard);
    InitializeConditionVariable(&pool->changed);
    pool->nextPlace = 0;
    pool->nextLine = 0;
    pool->ending = false;
    pool->dropping = false;
    pool->threadCount = startHelperThreads(copyThread, pool, kThreads, pool->threads);
    if (pool->threadCount > 0) return pool;
    delete pool;
    return nullptr;
}

void copyLater(CopyPool* pool, CopyJob job, std::vector<CopyJob>& copiedNew) {
    if (!pool) {
        if (copyWithLine(job) && job.node >= 0) copiedNew.push_back(std::move(job));
        return;
    }
    AcquireSRWLockExclusive(&pool->guard);
    while (pool->queued.size() >= kMostQueued) SleepConditionVariableSRW(&pool->changed, &pool->guard, INFINITE, 0);
    pool->queued.emplace_back(pool->nextPlace++, std::move(job));
    WakeAllConditionVariable(&pool->changed);
    ReleaseSRWLockExclusive(&pool->guard);
}

void finishCopies(CopyPool* pool, bool all, std::vector<CopyJob>& copiedNew) {
    if (!pool) return;
    AcquireSRWLockExclusive(&pool->guard);
    pool->ending = true;
    pool->dropping = !all;
    WakeAllConditionVariable(&pool->changed);
    ReleaseSRWLockExclusive(&pool->guard);
    joinHelperThreads(pool->threads, pool->threadCount);
    // Lines still waiting for one dropped before them (a stop): theirs come now, in order.
    for (auto& waiting : pool->lines) {
        if (!waiting.second.text.isEmpty()) logStatus(waiting.second.text, waiting.second.kind);
    }
    for (CopyJob& job : pool->copiedNew) copiedNew.push_back(std::move(job));
    delete pool;
}
