// The process-wide state flags through which every thread coordinates.
//
// Each flag is one byte, written and polled by any thread without a lock
// (atomic, so that a store is seen whole). No two flags change together.
// `working` is the one count among them.
#pragma once

#include <atomic>

#include <windows.h>

extern std::atomic<bool> exitRequested;      // shutdown has begun
extern std::atomic<bool> simulation;         // report changes, change nothing
extern std::atomic<bool> balloonTips;        // log lines also as balloon tips
extern std::atomic<bool> logToFile;          // log lines queued for log.txt
extern std::atomic<bool> closeConfirmed;     // the user confirmed "Close Program"
extern std::atomic<bool> syncAtStart;        // synchronize at launch
extern std::atomic<bool> syncRequested;      // a synchronization may go on
// Records (or bursts, reconciliations) the processors have in hand: a count,
// since the pool's threads each take one up and put it down on their own.
extern std::atomic<int> working;
extern std::atomic<bool> workingIconShown;   // the tray shows the working icon
extern std::atomic<bool> targetMissing;      // the tray shows the grey icon
extern std::atomic<bool> enforceExclusions;  // the exclusion lists apply
extern std::atomic<bool> skipDeleteSync;     // synchronization leaves out deletions
extern std::atomic<bool> keepFolderNames;    // source folder names below the target
extern std::atomic<bool> deletionsWaiting;   // held deletions wait for the user

// Sets exitRequested and wakes every worker that waits through
// waitForExit(), so that no thread needs to be terminated to stop.
void requestExit();

// Sleeps up to `milliseconds`; true when the shutdown began (at once or during
// the wait). The workers' only sleep.
bool waitForExit(DWORD milliseconds);

// The manual-reset event set by requestExit(), for workers that wait on it
// together with handles of their own.
HANDLE exitEvent();

// The start-up's first step: every flag at its initial value (all off but
// keepFolderNames) and the exit event unset. Whatever ran before (in a test
// program, the test before) leaves nothing behind.
void initialiseStateFlags();
