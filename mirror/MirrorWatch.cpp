// How it works: the watch's own state (what it has seen of the target, which
// runs it still owes) lives on its thread alone; the processors read only
// the hold flag. A run it owes is retried every second until the start
// protocol takes it (another run may be going, or the user's simulation mode
// refuses it); a full run covers every source run still owed.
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
#include "monitor/Monitoring.h"
#include "sync/SyncControl.h"
#include "text/Paths.h"

static const DWORD kLookMilliseconds = 1000;
static const ULONGLONG kQuietMilliseconds = 30000;

static WorkerThread* watchRecord = nullptr;

// Set by the watch and by any processor that finds the target gone; cleared
// by the watch once the catch-up run has started.
static std::atomic<bool> holdingForTarget{false};

// The watch thread's own.
static bool targetGoneSeen = false;
static bool recreationTried = false;
static bool fullRunOwed = false;
static bool sourceRunOwed[kMaxSourceFolders];

bool targetHeld() { return holdingForTarget; }

void holdForTarget() { holdingForTarget = true; }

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
        holdingForTarget = true;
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
    if (present && holdingForTarget && !fullRunOwed) fullRunOwed = true;
}

//--- the runs owed

static void startOwedRuns() {
    int count = static_cast<int>(settings.sourceFolders.count());
    for (int i = 0; i < count && i < kMaxSourceFolders; ++i) {
        if (takeSourceResumed(i)) sourceRunOwed[i] = true;
    }
    if (fullRunOwed) {
        if (!startSynchronization()) return;
        fullRunOwed = false;
        holdingForTarget = false;  // the run holds the records now
        for (bool& owed : sourceRunOwed) owed = false;
        return;
    }
    for (int i = 0; i < count && i < kMaxSourceFolders; ++i) {
        if (!sourceRunOwed[i]) continue;
        if (startSourceSynchronization(i)) sourceRunOwed[i] = false;
        return;  // one at a time
    }
}

//--- the quiet time

static bool pipelinesIdle() {
    if (working) return false;
    for (int i = 0; i < eventQueueCount; ++i) {
        if (eventQueues[i]->count() != 0 || reconciliationsPending(i)) return false;
    }
    return true;
}

static void verifyWhenDue() {
    if (settings.verifyMinutes <= 0 || simulation || holdingForTarget || recordsHeld()) return;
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

void stopMirrorWatch() {
    if (watchRecord) stopWorker(watchRecord);
}
