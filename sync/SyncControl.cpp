#include "sync/SyncControl.h"

#include <atomic>

#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "base/UiPosts.h"
#include "config/Settings.h"
#include "config/TargetRoot.h"
#include "sync/DeleteSync.h"
#include "sync/FullSync.h"
#include "sync/SyncProgress.h"
#include "sync/SyncTexts.h"

// Created by the start-up sequence on the UI thread, started there (launch,
// menu, the change watcher's posted request); the run clears `running` as it ends.
WorkerThread* syncRecord = nullptr;

// Set by the UI thread when a watcher asks for a run while one is going;
// taken by that run's thread as it ends.
static std::atomic<bool> runAgain{false};

// How long the UI thread waits for a run that has posted its own follow-up
// request to be seen as ended (its thread clears `running` right after).
static const DWORD kRunEndWaitMilliseconds = 2000;

int syncThread(void*) {
    simulation = true;
    beginSyncProgress();
    setTrayIcon(IconSynchronizing);
    announceWorkerStarted();
    // Every source is handed on even after a stop request: each walk then
    // stops at once with its own abort line.
    for (uint32_t i = 0; i < settings.sourceFolders.count() && !exitRequested; ++i) {
        String source = settings.sourceFolders.get(i);
        syncProgressFolder(source);
        String targetRoot = targetRootOf(source);
        if (skipDeleteSync) {
            syncFolder(source, source, targetRoot);
            continue;
        }
        // The delete synchronization decides from what the walk has just seen.
        WalkRecord record;
        syncFolderRecorded(source, targetRoot, record);
        deleteSyncAfterWalk(source, targetRoot, record);
    }
    endSyncProgress();
    // At shutdown the tray icon is about to go and the log is silent.
    if (!exitRequested) {
        setTrayIcon(IconNormal);
        logStatus(kSyncCompleted, LogInfo);
    }
    // A run the user stopped is not followed by another.
    bool again = runAgain.exchange(false) && syncRequested && !exitRequested;
    simulation = false;
    syncRequested = false;
    if (again) postSyncRequest(true);
    return 0;
}

bool startSynchronization() {
    if (!syncRecord || syncRecord->running || simulation) return false;
    syncRequested = true;
    // Back once the run holds the monitoring in simulation mode.
    syncRecord->announcesStart = true;
    startWorker(syncRecord);
    return true;
}

void requestSynchronization(bool afterRun) {
    if (afterRun && syncRecord) {
        DWORD start = GetTickCount();
        while (syncRecord->running && GetTickCount() - start < kRunEndWaitMilliseconds) Sleep(1);
    }
    if (startSynchronization()) return;
    if (syncRecord && syncRecord->running && syncRequested) runAgain = true;
}
