// Synchronization runs, one at a time, on the synchronization worker thread:
// a full run over every source folder (launch, menu, an overflow, the target
// back), a run of one source folder (its watcher resumed), and the quiet-time
// verification. While any run goes, the event processors hold their records
// (recordsHeld) and apply them once it has ended, after its completion line;
// the verification gives way to them instead (giveWayToLiveRecords).
#pragma once

#include <windows.h>

#include "base/WorkerThread.h"

extern WorkerThread* syncRecord;  // created at start-up, started per run

int syncThread(void* parameter);

// The start protocol: when no run is going and simulation is clear, sets
// syncRequested and starts the run. True when a run was started; false when
// refused (a run going, simulation mode) or when its thread could not be
// started (then nothing is left held, the flags are as they were). Any
// thread may call these.
bool startSynchronization();                  // every source folder
bool startSourceSynchronization(int folderIndex);  // source folder i alone
bool startVerification();                     // the quiet-time verification

// A run over every source folder that must not be lost (changes lost in an
// overflow, the launch's, the target folder back): started by the start
// protocol, or once the held deletions being applied are done, or, while a
// run goes, made to follow it on the same thread, since what the request is
// for may lie in folders it has already walked (a verification going gives
// way to it at once). False when refused: in
// simulation mode, while a run the user stopped winds down (nothing follows
// it), or when no thread could be started.
bool requestSynchronization();

// "Apply held deletions" and the runs exclude each other, under the start
// protocol's lock: no run starts while the held deletions are applied (the
// menu's start is refused, the others wait for the end), and the apply does
// not start while a synchronization goes. A quiet-time verification, which
// the user never asked for, is stopped instead, and the apply begins once it
// has ended (it runs again later). `record` is the apply's worker, whose
// routine is applyHeldThread.
enum ApplyStart : int { ApplyStarted, ApplyRefusedDuringRun, ApplyAlreadyGoing, ApplyNotStarted };
ApplyStart startApplyingHeldDeletions(WorkerThread* record);
int applyHeldThread(void* parameter);
// True from the apply's start until it has ended: the processors keep their
// records meanwhile, as during a run.
bool applyingHeldDeletions();
// Whether a run that the apply would be refused for goes (not a verification).
bool synchronizationGoing();

// True from the start of a run until it has ended and written its completion
// line: the processors keep their records meanwhile.
bool recordsHeld();

// Every step of a processor lies between these two calls. A run begins only
// once the steps under way at its start have ended (a copy in hand is
// finished first); a step that begins later finds recordsHeld() and holds.
void beginProcessorStep();
void endProcessorStep();

// Live records wait while a run goes; a verification gives way to them: it
// stops at its next item (a copy in hand at its next block) and runs again
// after the next quiet time. Called by a processor that holds records.
void giveWayToLiveRecords();

// GetTickCount64 at the end of the last run that covered every source folder
// unstopped (a full run or a verification), or at start-up before any.
ULONGLONG lastCompleteRunTick();
void noteStartupTick();  // start-up: no complete run yet

// What a verification run found and mended over every source folder: the
// synchronization's decisions, deleting extra target items only when the user
// asks for deletions at launch (sync=yes, syncdel off), else copying only.
// Lines only for what it mended, and "Verification: ..." when it mended
// anything. Also callable on its own (tests, the benchmark).
struct VerificationResult {
    unsigned copied;
    unsigned deleted;
    bool complete;  // every source compared to the end
};
VerificationResult verifyAllSources();
