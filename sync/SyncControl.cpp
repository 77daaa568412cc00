// How the runs meet the live mirror: every run, whatever started it, goes
// through one start protocol under one lock (the UI thread, the mirror's
// watch thread and a run's own follow-up may all start one), and from that
// moment until its completion line the processors hold their records
// (recordsHeld); they apply them, in order, once it has ended. So no change
// made during a run is lost, and the run and the processors never write the
// same target item at once.
#include "sync/SyncControl.h"

#include <atomic>

#include "base/FolderListing.h"
#include "base/HeldDeletions.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "base/UiPosts.h"
#include "config/Settings.h"
#include "config/TargetRoot.h"
#include "sync/DeleteSync.h"
#include "sync/FolderReconcile.h"
#include "sync/FullSync.h"
#include "sync/SyncProgress.h"
#include "sync/SyncTexts.h"
#include "text/Paths.h"
#include "text/Text.h"

// Created by the start-up sequence on the UI thread, started by the start
// protocol; the run clears `running` as it ends.
WorkerThread* syncRecord = nullptr;

namespace {

enum RunKind : int { FullRun, SourceRun, VerificationRun };

}  // namespace

// What the next run does: set by the start protocol (under its lock) before
// the run's thread starts, taken by that thread as it begins, without the lock:
// the starter holds it until the run has announced itself.
static SRWLOCK startLock = SRWLOCK_INIT;
static std::atomic<int> nextRunKind{FullRun};
static std::atomic<int> nextRunSource{-1};

static std::atomic<bool> runActive{false};
static std::atomic<int> activeRunKind{FullRun};
static std::atomic<ULONGLONG> lastCompleteRun{0};

// The apply of held deletions, set and cleared under startLock; and a full
// run asked for meanwhile, started by the apply as it ends.
static std::atomic<bool> applyActive{false};
static bool fullRunAfterApply = false;

// Set by the UI thread when a watcher asks for a run while one is going;
// taken by that run's thread as it ends.
static std::atomic<bool> runAgain{false};

// How long the UI thread waits for a run that has posted its own follow-up
// request to be seen as ended (its thread clears `running` right after).
static const DWORD kRunEndWaitMilliseconds = 2000;

bool recordsHeld() { return runActive; }

ULONGLONG lastCompleteRunTick() { return lastCompleteRun; }

void noteStartupTick() { lastCompleteRun = GetTickCount64(); }

//--- one source folder

// Whether a folder lists any entry but its dot entries; -1 when it cannot be listed.
static int holdsEntries(const String& folder) {
    FolderListing listing;
    if (!openListing(listing, folder)) return -1;
    bool found = false;
    do {
        if (!isDotEntry(listing.entry.cFileName)) found = true;
    } while (!found && nextListingEntry(listing));
    closeListing(listing);
    return found ? 1 : 0;
}

static void synchronizeSource(const String& source, bool copyOnly) {
    String targetRoot = targetRootOf(source);
    if (skipDeleteSync || copyOnly) {
        syncFolder(source, source, targetRoot);
        return;
    }
    // The delete synchronization decides from what the walk has just seen.
    WalkRecord record;
    syncFolderRecorded(source, targetRoot, record);
    deleteSyncAfterWalk(source, targetRoot, record);
}

// A source folder that comes back (a drive plugged in again) may come back
// empty, before its content is there: its target part is then only copied to.
static bool cameBackEmpty(const String& source) {
    return holdsEntries(source) == 0 && holdsEntries(targetRootOf(source)) == 1;
}

//--- the verification

VerificationResult verifyAllSources() {
    ReconcileOptions options;
    // Never past a deletion limit: only a synchronization holds a mass deletion.
    options.deletes = syncAtStart && !skipDeleteSync && !deleteLimitOn();
    options.recursive = true;
    options.stoppable = true;
    ReconcileTally tally;
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        String source = settings.sourceFolders.get(i);
        options.sourceIndex = static_cast<int>(i);
        reconcileFolder(source, targetRootOf(source), options, tally);
    }
    if (tally.copied || tally.deleted) {
        logStatus(joinTexts({kVerificationStart, uintToText(tally.copied).orEmpty(), kVerificationCopied,
                             uintToText(tally.deleted).orEmpty(), kVerificationDeleted}),
                  LogInfo);
    }
    return VerificationResult{tally.copied, tally.deleted, !tally.incomplete};
}

// At low priority, processor and disk alike, so that the user's programs go first.
static void verificationRun() {
    announceWorkerStarted();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
    VerificationResult result = verifyAllSources();
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
    if (result.complete && !exitRequested) lastCompleteRun = GetTickCount64();
}

//--- the run

static void fullOrSourceRun(RunKind kind, int sourceIndex) {
    simulation = true;
    beginSyncProgress();
    setTrayIcon(IconSynchronizing);
    announceWorkerStarted();
    // Every source is handed on even after a stop request: each walk then
    // stops at once with its own abort line.
    for (uint32_t i = 0; i < settings.sourceFolders.count() && !exitRequested; ++i) {
        if (kind == SourceRun && static_cast<int>(i) != sourceIndex) continue;
        String source = settings.sourceFolders.get(i);
        syncProgressFolder(source);
        bool copyOnly = kind == SourceRun && cameBackEmpty(source);
        synchronizeSource(source, copyOnly);
        if (copyOnly) logStatus(joinTexts({kSourceUnreadable, source.orEmpty(), kSourceEmptyEnd}), LogError);
    }
    endSyncProgress();
    // At shutdown the tray icon is about to go and the log is silent.
    if (!exitRequested) {
        setTrayIcon(IconNormal);
        logStatus(kSyncCompleted, LogInfo);
    }
    if (kind == FullRun && syncRequested && !exitRequested) lastCompleteRun = GetTickCount64();
}

int syncThread(void*) {
    runActive = true;
    RunKind kind = static_cast<RunKind>(nextRunKind.exchange(FullRun));
    activeRunKind = kind;
    int sourceIndex = nextRunSource.exchange(-1);

    if (kind == VerificationRun) {
        verificationRun();
    } else {
        fullOrSourceRun(kind, sourceIndex);
    }
    // A run the user stopped is not followed by another.
    bool again = runAgain.exchange(false) && syncRequested && !exitRequested;
    // Normal operation first, then the held records: they follow the
    // completion line, and are applied rather than dropped.
    simulation = false;
    runActive = false;
    syncRequested = false;
    if (again) postSyncRequest(true);
    return 0;
}

// `afterApply`: refused while held deletions are applied, the run is started
// once that has ended.
static bool startRun(RunKind kind, int sourceIndex, bool afterApply = false) {
    AcquireSRWLockExclusive(&startLock);
    bool start = syncRecord && !syncRecord->running && !simulation && !runActive && !applyActive;
    if (applyActive && afterApply) fullRunAfterApply = true;
    if (start) {
        nextRunKind = kind;
        activeRunKind = kind;
        nextRunSource = sourceIndex;
        runActive = true;
        syncRequested = true;
        // A full or source run keeps the monitoring reporting, from its start.
        if (kind != VerificationRun) simulation = true;
        // Back once the run has begun (it announces itself, without the lock).
        syncRecord->announcesStart = true;
        startWorker(syncRecord);
    }
    ReleaseSRWLockExclusive(&startLock);
    return start;
}

bool startSynchronization() { return startRun(FullRun, -1); }

bool startSourceSynchronization(int folderIndex) {
    if (folderIndex < 0 || static_cast<uint32_t>(folderIndex) >= settings.sourceFolders.count()) return false;
    return startRun(SourceRun, folderIndex);
}

bool startVerification() { return startRun(VerificationRun, -1); }

void requestSynchronization(bool afterRun) {
    if (afterRun && syncRecord) {
        DWORD start = GetTickCount();
        while (syncRecord->running && GetTickCount() - start < kRunEndWaitMilliseconds) Sleep(1);
    }
    if (startRun(FullRun, -1, true)) return;
    if (syncRecord && syncRecord->running && syncRequested) runAgain = true;
}

//--- applying held deletions

bool applyingHeldDeletions() { return applyActive; }

bool synchronizationGoing() {
    return (runActive || (syncRecord && syncRecord->running)) && activeRunKind != VerificationRun;
}

ApplyStart startApplyingHeldDeletions(WorkerThread* record) {
    AcquireSRWLockExclusive(&startLock);
    ApplyStart outcome = ApplyStarted;
    if (applyActive || !record || record->running) {
        outcome = ApplyAlreadyGoing;
    } else if (synchronizationGoing()) {
        outcome = ApplyRefusedDuringRun;
    } else {
        applyActive = true;
        // A verification stops at its next item; the apply waits for its end.
        if (runActive) syncRequested = false;
        startWorker(record);
        if (!record->running) {  // the thread could not start
            applyActive = false;
            outcome = ApplyNotStarted;
        }
    }
    ReleaseSRWLockExclusive(&startLock);
    return outcome;
}

static const DWORD kRunEndPollMilliseconds = 20;

int applyHeldThread(void*) {
    // A verification asked to stop ends at its next item.
    while (runActive || (syncRecord && syncRecord->running)) {
        if (waitForExit(kRunEndPollMilliseconds)) break;
    }
    if (!exitRequested) applyHeldDeletions();
    AcquireSRWLockExclusive(&startLock);
    applyActive = false;
    bool owed = fullRunAfterApply;
    fullRunAfterApply = false;
    ReleaseSRWLockExclusive(&startLock);
    if (owed && !exitRequested) postSyncRequest(false);
    return 0;
}
