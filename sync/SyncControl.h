// A synchronization run over every source folder, on its own worker thread.
#pragma once

#include "base/WorkerThread.h"

extern WorkerThread* syncRecord;  // created at start-up, started per run

int syncThread(void* parameter);

// The start protocol: when no run is going and simulation is clear, sets
// syncRequested and starts the run. True when a run was started.
bool startSynchronization();

// A change watcher's request after changes were lost (posted to the UI thread):
// starts a run by the start protocol; during a run, asks for one more once it
// has ended, since the lost changes may lie in folders it has already walked.
// `afterRun` marks the request that a run posts for itself as it ends.
void requestSynchronization(bool afterRun);
