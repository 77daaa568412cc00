// How far a synchronization run has come: the source folder in hand and the
// files checked, copied, updated and deleted so far, counted by the walks as
// they go; after the run, its totals and the time it took. Any thread reads
// it; the UI thread is told of changes (kPostedSyncProgress) at most four
// times a second, and at once when a run or a source folder begins and when
// the run ends.
#pragma once

#include <cstdint>

#include <windows.h>

#include "text/String.h"

struct SyncProgress {
    bool started;   // a run has begun since the program started
    bool running;   // it has not ended yet
    String folder;  // the source folder in hand (as configured)
    uint64_t checked, copied, updated, deleted;
    DWORD elapsedMilliseconds;  // so far, or the run's whole length once it ended
};

// The synchronization run.
void beginSyncProgress();
void syncProgressFolder(const String& source);
void endSyncProgress();

// The walks' hooks, one per item.
void countChecked();             // a source file compared with the target
void countCopied(bool update);   // a file copied in (missing before) or updated
void countDeleted();             // a file or folder removed from the target

SyncProgress syncProgress();  // a copy

// How often the UI thread is told at most (milliseconds between two posts).
constexpr DWORD kProgressPostMilliseconds = 250;
