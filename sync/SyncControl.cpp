#include "sync/SyncControl.h"

#include "config/Settings.h"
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
    simulation = false;
    syncRequested = false;
    return 0;
}

bool startSynchronization() {
    if (!syncRecord || syncRecord->running || simulation) return false;
    syncRequested = true;
    startWorker(syncRecord);
    return true;
}
