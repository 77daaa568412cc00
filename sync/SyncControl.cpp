// How the runs meet the live mirror: every run, whatever started it, goes
// through one start protocol under one lock (the UI thread, the mirror's
// watch thread and the processors all meet here), and from that moment until
// its completion line the processors hold their records (recordsHeld); they
// apply them, in order, once it has ended. A run begins once the records the
// processors have in hand are done, so the run and the processors never write
// the same target item at once. The verification alone gives way to live
// records: it is only a check in quiet times, and comes again later.
//
// A run asked for while one goes is not lost: the run decides, under the same
// lock, whether another follows it, and then goes on with it on its own
// thread; a request that comes after that decision starts a new thread, once
// the old one has returned.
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
#include "sync/SyncStop.h"
#include "sync/SyncTexts.h"
#include "text/Paths.h"
#include "text/Text.h"

// Created by the start-up sequence on the UI thread, started by the start
// protocol; the run clears `running` as it ends.
WorkerThread* syncRecord = nullptr;

namespace {

enum RunKind : int { FullRun, SourceRun, VerificationRun };

}  // namespace

// The run going and what follows it. Written under startLock; the atomics
// are also read without it (the processors' hold, the run's own thread).
static SRWLOCK startLock = SRWLOCK_INIT;
// What the next thread runs: set by the start protocol before the thread
// starts, read by that thread as it begins (the starter holds the lock until
// the run has announced itself).
static std::atomic<int> nextRunKind{FullRun};
static std::atomic<int> nextRunSource{-1};
static std::atomic<bool> runActive{false};         // from the start protocol to the run's end decision
static std::atomic<int> currentRunKind{FullRun};   // while runActive
static bool fullRunOwed = false;                   // a full run follows the one going
static std::atomic<bool> verificationYielded{false};  // the verification going was asked to give way

static std::atomic<ULONGLONG> lastCompleteRun{0};

// The apply of held deletions, set and cleared under startLock; and a full
// run asked for meanwhile, started by the apply as it ends.
static std::atomic<bool> applyActive{false};
static bool fullRunAfterApply = false;

// Processor steps under way (any pool thread). A step counts itself before it
// looks at runActive, and a run sets runActive before it looks at the count:
// so either the step sees the run and holds, or the run waits for the step.
static std::atomic<int> processorSteps{0};

// How long a start waits for the thread of the run that has just ended to
// return (it has nothing left to do but that).
static const DWORD kRunEndWaitMilliseconds = 2000;
// How often a run that begins looks whether the records in hand are done.
static const DWORD kInHandPollMilliseconds = 5;

bool recordsHeld() { return runActive; }

void beginProcessorStep() { ++processorSteps; }

void endProcessorStep() { --processorSteps; }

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

static bool verificationStopped() { return syncStopRequested(); }

VerificationResult verifyAllSources() {
    ReconcileOptions options;
    // Never past a deletion limit: only a synchronization holds a mass deletion.
    options.deletes = syncAtStart && !skipDeleteSync && !deleteLimitOn();
    options.recursive = true;
    // A stop, the shutdown or live records (giveWayToLiveRecords) end it.
    options.stopAsked = verificationStopped;
    options.keepCopying = &syncRequested;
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

// From the run's start the processors take no more records; the steps under
// way (a record in hand, a burst, a reconciliation) are finished first.
static void awaitRecordsInHand() {
    while (processorSteps > 0 && !waitForExit(kInHandPollMilliseconds)) {
    }
}

// At low priority, processor and disk alike, so that the user's programs go first.
static void verificationRun() {
    announceWorkerStarted();
    awaitRecordsInHand();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
    VerificationResult result = verifyAllSources();
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    if (result.complete && !exitRequested) lastCompleteRun = GetTickCount64();
}

//--- the run

static void fullOrSourceRun(RunKind kind, int sourceIndex) {
    simulation = true;
    beginSyncProgress();
    setTrayIcon(IconSynchronizing);
    announceWorkerStarted();
    awaitRecordsInHand();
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

// The run's end, decided under the start lock: a full run follows when one
// was asked for meanwhile, unless the user stopped this run or the shutdown
// began; otherwise the run ends here. True when one follows.
static bool followOrEnd(RunKind kind) {
    AcquireSRWLockExclusive(&startLock);
    bool stoppedByUser = !syncRequested && !verificationYielded;
    bool owed = fullRunOwed && !stoppedByUser && !exitRequested;
    // While held deletions are applied (a verification gave way to them),
    // the run owed starts once they are done.
    bool follow = owed && !applyActive;
    if (owed && applyActive) fullRunAfterApply = true;
    fullRunOwed = false;
    verificationYielded = false;
    if (follow) {
        currentRunKind = FullRun;
        syncRequested = true;
        simulation = true;  // the full run keeps the monitoring reporting, as from a start
    } else {
        // Normal operation first, then the held records: they follow the
        // completion line, and are applied rather than dropped. The
        // verification never set simulation mode, so it leaves it alone.
        if (kind != VerificationRun) simulation = false;
        runActive = false;
        syncRequested = false;
    }
    ReleaseSRWLockExclusive(&startLock);
    return follow;
}

int syncThread(void*) {
    RunKind kind = static_cast<RunKind>(nextRunKind.exchange(FullRun));
    int sourceIndex = nextRunSource.exchange(-1);
    runActive = true;  // also when called directly (tests)
    currentRunKind = kind;
    for (;;) {
        if (kind == VerificationRun) {
            verificationRun();
        } else {
            fullOrSourceRun(kind, sourceIndex);
        }
        if (!followOrEnd(kind)) break;
        kind = FullRun;
        sourceIndex = -1;
    }
    return 0;
}

//--- the start protocol (startLock held)

// The thread of the run that has just ended may still be returning.
static bool lastRunThreadReturned() {
    ULONGLONG until = GetTickCount64() + kRunEndWaitMilliseconds;
    while (syncRecord->running) {
        if (GetTickCount64() >= until) return false;
        Sleep(1);
    }
    return true;
}

static bool beginRun(RunKind kind, int sourceIndex) {
    if (!syncRecord || runActive || simulation || applyActive || !lastRunThreadReturned()) return false;
    nextRunKind = kind;
    nextRunSource = sourceIndex;
    currentRunKind = kind;
    fullRunOwed = false;
    verificationYielded = false;
    runActive = true;
    syncRequested = true;
    // A full or source run keeps the monitoring reporting, from its start.
    if (kind != VerificationRun) simulation = true;
    // Back once the run has begun (it announces itself, without the lock).
    syncRecord->announcesStart = true;
    if (startWorker(syncRecord)) return true;
    // No thread: nothing may stay held, and the flags are as they were.
    if (kind != VerificationRun) simulation = false;
    syncRequested = false;
    runActive = false;
    return false;
}

static bool startRun(RunKind kind, int sourceIndex) {
    AcquireSRWLockExclusive(&startLock);
    bool started = beginRun(kind, sourceIndex);
    ReleaseSRWLockExclusive(&startLock);
    return started;
}

bool startSynchronization() { return startRun(FullRun, -1); }

bool startSourceSynchronization(int folderIndex) {
    if (folderIndex < 0 || static_cast<uint32_t>(folderIndex) >= settings.sourceFolders.count()) return false;
    return startRun(SourceRun, folderIndex);
}

bool startVerification() { return startRun(VerificationRun, -1); }

// The verification going stops at its next item (startLock held).
static void yieldVerification() {
    if (!runActive || currentRunKind != VerificationRun || !syncRequested) return;
    verificationYielded = true;
    syncRequested = false;
}

bool requestSynchronization() {
    AcquireSRWLockExclusive(&startLock);
    bool accepted;
    if (applyActive && !runActive) {
        fullRunAfterApply = true;  // started once the held deletions are applied
        accepted = true;
    } else if (!runActive) {
        accepted = beginRun(FullRun, -1);
    } else if (!syncRequested && !verificationYielded) {
        accepted = false;  // the user stopped the run going: nothing follows it
    } else {
        fullRunOwed = true;
        yieldVerification();
        accepted = true;
    }
    ReleaseSRWLockExclusive(&startLock);
    return accepted;
}

void giveWayToLiveRecords() {
    if (!runActive || currentRunKind != VerificationRun) return;  // the common case, without the lock
    AcquireSRWLockExclusive(&startLock);
    yieldVerification();
    ReleaseSRWLockExclusive(&startLock);
}

//--- applying held deletions

bool applyingHeldDeletions() { return applyActive; }

bool synchronizationGoing() {
    return (runActive || (syncRecord && syncRecord->running)) && currentRunKind != VerificationRun;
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
        yieldVerification();
        if (!startWorker(record)) {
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
    if (owed && !exitRequested) postSyncRequest();
    return 0;
}
