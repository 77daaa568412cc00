// A synchronization run over every source folder, on its own worker thread.
#pragma once

#include "shell/WorkerThread.h"
#include "text/String.h"

extern WorkerThread* syncRecord;  // created at start-up, started per run

int syncThread(void* parameter);

// The start protocol: when no run is going and simulation is clear, sets
// syncRequested and starts the run. True when a run was started.
bool startSynchronization();

// targetFolder + "\" (+ the folder-structure suffix when folder names are kept).
String syncTargetRoot(const String& source);
