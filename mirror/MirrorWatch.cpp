// How it works: the watch's own state (what it has seen of the target, which
// runs it still owes, the latter in each folder's record) lives on its thread
// alone; the processors read only the hold (TargetHold.h). A run it owes is
// retried every second until the start protocol takes it (another run may be
// going, or the user's simulation mode refuses it); a full run covers every
// source run still owed.
#include "mirror/MirrorWatch.h"

#include <atomic>

#include "base/FolderTrees.h"
#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "config/ConfigTexts.h"
#include "config/Settings.h"
#include "config/TargetRoot.h"
#include "mirror/EventProcessor.h"
#include "mirror/MirrorTexts.h"
#include "mirror/TargetHold.h"
#include "monitor/WatchedFolder.h"
#include "sync/SyncControl.h"
#include "text/Paths.h"

static const DWORD kLookMilliseconds = 1000;
static const ULONGLONG kQuietMilliseconds = 30000;

static WorkerThread* watchRecord = nullptr;

// The watch thread's own.
static bool targetGoneSeen = false;
static bool recreationTried = false;
static bool fullRunOwed = false;

//--- the target folder

// The attributes only: under Wine they are read without a round trip to the
// wineserver, and this look runs every second for as long as the program does.
static bool targetPresent() {
    DWORD attributes = GetFileAttributesW(longPath(settings.targetFolder.orEmpty()).orEmpty());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// As the folder checks do at start: the last level only, with their lines,
// then the target root of every source when folder names are kept.
static bool recreateTarget() {
    String target(settings.targetFolder);
    String parent = parentFolder(target);
    if (parent.length() < 3 || probePath(parent) != PathFolder) return false;  // unplugged: wait
    if (!recreationTried) logLine(kTargetMissingCreating, LogInfo);
    recreationTried = true;
    String longForm = longPath(target.orEmpty());
    if (!CreateDirectoryW(longForm.orEmpty(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    logLine(kTargetCreated, LogInfo);
    if (keepFolderNames) {
        for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
            createFolderTree(targetRootOf(settings.sourceFolders.get(i)).orEmpty());
        }
    }
    return true;
}

static void lookAtTarget() {
    if (settings.targetFolder.isEmpty()) return;
    bool present = targetPresent();
    if (!present) {
        holdForTarget();
        if (!targetGoneSeen) {
            // Made again at the next look, a second on: the grey icon and the
            // tooltip show the user what happened meanwhile.
            targetGoneSeen = true;
            recreationTried = false;
            logStatus(kTargetFolderMissing, LogError);
            setTrayIcon(IconTargetMissing);
            targetMissing = true;
            return;
        }
        present = recreateTarget();
    }
    if (present && targetGoneSeen) {
        targetGoneSeen = false;
        targetMissing = false;
        setTrayIcon(IconNormal);
        fullRunOwed = true;
    }
    // A processor found it gone between two looks, and it is back already:
    // what failed meanwhile is caught up by a run all the same.
    if (present && targetHeld() && !fullRunOwed) fullRunOwed = true;
}

//--- the runs owed

static void startOwedRuns() {
    for (int i = 0; i < watchedFolderCount; ++i) {
        if (takeSourceResumed(watchedFolders[i])) watchedFolders[i].mirror.sourceRunOwed = true;
    }
    if (fullRunOwed) {
        if (!requestSynchronization()) return;
        fullRunOwed = false;
        endTargetHold();  // the run holds the records now
        for (int i = 0; i < watchedFolderCount; ++i) watchedFolders[i].mirror.sourceRunOwed = false;
        return;
    }
    for (int i = 0; i < watchedFolderCount; ++i) {
        WatchedFolder& folder = watchedFolders[i];
        if (!folder.mirror.sourceRunOwed) continue;
        if (startSourceSynchronization(folder.index)) folder.mirror.sourceRunOwed = false;
        return;  // one at a time
    }
}

//--- the quiet time

static bool pipelinesIdle() {
    if (working > 0) return false;  // records in hand, whichever pool thread has them
    for (int i = 0; i < watchedFolderCount; ++i) {
        if (watchedFolders[i].queue->count() != 0 || reconciliationsPending(watchedFolders[i])) return false;
    }
    return true;
}

static void verifyWhenDue() {
    if (settings.verifyMinutes <= 0 || simulation || targetHeld() || recordsHeld()) return;
    ULONGLONG now = GetTickCount64();
    ULONGLONG every = static_cast<ULONGLONG>(settings.verifyMinutes) * 60000u;
    if (now - lastCompleteRunTick() < every) return;
    ULONGLONG lastEvent = lastEventTickOfAll();
    if (lastEvent != 0 && now - lastEvent < kQuietMilliseconds) return;
    if (!pipelinesIdle()) return;
    startVerification();
}

void mirrorWatchStep() {
    // In simulation mode nothing is changed, the target folder included.
    if (simulation && !recordsHeld()) return;
    lookAtTarget();
    startOwedRuns();
    verifyWhenDue();
}

int mirrorWatchThread(void*) {
    noteStartupTick();
    while (!waitForExit(kLookMilliseconds)) mirrorWatchStep();
    return 0;
}

void startMirrorWatch() {
    if (!watchRecord) watchRecord = newWorkerThread(mirrorWatchThread, nullptr);
    startWorker(watchRecord);
}

void stopMirrorWatch(ULONGLONG deadline) { stopWorkerBy(watchRecord, deadline); }
