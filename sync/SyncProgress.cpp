#include "sync/SyncProgress.h"

#include <atomic>
#include <mutex>

#include "base/UiPosts.h"

// The counters are written by the run's thread (and the delete
// synchronization's) and read by any thread; the folder and the times are
// guarded by progressGuard.
static std::atomic<uint64_t> checkedCount{0}, copiedCount{0}, updatedCount{0}, deletedCount{0};
static std::atomic<bool> runStarted{false}, runRunning{false};
static std::mutex progressGuard;
static String folderInHand;
static DWORD runStart = 0;
static DWORD runLength = 0;

// When the UI thread was last told; a post is due once this is long enough ago.
static std::atomic<DWORD> lastPost{0};

static void postNow() {
    lastPost = GetTickCount();
    postSyncProgress();
}

static void postWhenDue() {
    if (GetTickCount() - lastPost.load() >= kProgressPostMilliseconds) postNow();
}

void beginSyncProgress() {
    checkedCount = copiedCount = updatedCount = deletedCount = 0;
    {
        std::lock_guard<std::mutex> hold(progressGuard);
        folderInHand.release();
        runStart = GetTickCount();
        runLength = 0;
    }
    runStarted = true;
    runRunning = true;
    postNow();
}

void syncProgressFolder(const String& source) {
    {
        std::lock_guard<std::mutex> hold(progressGuard);
        folderInHand = source;
    }
    postNow();
}

void endSyncProgress() {
    {
        std::lock_guard<std::mutex> hold(progressGuard);
        runLength = GetTickCount() - runStart;
    }
    runRunning = false;
    postNow();
}

void countChecked() {
    ++checkedCount;
    postWhenDue();
}

void countCopied(bool update) {
    ++(update ? updatedCount : copiedCount);
    postWhenDue();
}

void countDeleted() {
    ++deletedCount;
    postWhenDue();
}

SyncProgress syncProgress() {
    SyncProgress progress;
    progress.started = runStarted;
    progress.running = runRunning;
    progress.checked = checkedCount;
    progress.copied = copiedCount;
    progress.updated = updatedCount;
    progress.deleted = deletedCount;
    std::lock_guard<std::mutex> hold(progressGuard);
    progress.folder = folderInHand;
    progress.elapsedMilliseconds = progress.running ? GetTickCount() - runStart : runLength;
    return progress;
}
