#include "sync/SyncControl.h"

#include <atomic>

#include "config/Settings.h"
#include "shell/MainWindow.h"
#include "shell/Log.h"
#include "shell/StateFlags.h"
#include "shell/TrayIcon.h"
#include "sync/DeleteSync.h"
#include "sync/FullSync.h"
#include "sync/SyncTexts.h"
#include "text/Paths.h"

// Created by the start-up sequence on the UI thread, started there (launch,
// menu, the change watcher's posted request); the waiter clears `running`.
WorkerThread* syncRecord = nullptr;

// Set by the UI thread when a watcher asks for a run while one is going;
// taken by that run's thread as it ends.
static std::atomic<bool> runAgain{false};

// How long the UI thread waits for a run that has posted its own follow-up
// request to be seen as ended (its waiter clears `running` right after).
static const DWORD kRunEndWaitMilliseconds = 2000;

String syncTargetRoot(const String& source) {
    String root(settings.targetFolder);
    root.ensureTrailingBackslash();
    if (keepFolderNames) {
        String suffix = folderStructureSuffix(source);
        if (!suffix.isEmpty()) root.append(suffix);
    }
    return root;
}

int syncThread(void*) {
    simulation = true;
    setTrayIcon(IconSynchronizing);
    // Every source is handed on even after a stop request: each walk then
    // stops at once with its own abort line.
    for (uint32_t i = 0; i < settings.sourceFolders.count() && !exitRequested; ++i) {
        String source = settings.sourceFolders.get(i);
        String targetRoot = syncTargetRoot(source);
        if (skipDeleteSync) {
            syncFolder(source, source, targetRoot);
            continue;
        }
        // The delete synchronization decides from what the walk has just seen.
        WalkRecord record;
        syncFolderRecorded(source, targetRoot, record);
        deleteSyncAfterWalk(source, targetRoot, record);
    }
    // At shutdown the tray icon is about to go and the log is silent.
    if (!exitRequested) {
        setTrayIcon(IconNormal);
        logStatus(kSyncCompleted, LogInfo);
    }
    // A run the user stopped is not followed by another.
    bool again = runAgain.exchange(false) && syncRequested && !exitRequested;
    simulation = false;
    syncRequested = false;
    if (again && mainWindow) PostMessageW(mainWindow, kPostedSyncRequest, 1, 0);
    return 0;
}

bool startSynchronization() {
    if (!syncRecord || syncRecord->running || simulation) return false;
    syncRequested = true;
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
