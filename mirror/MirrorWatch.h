// The mirror's watch: one worker that looks, every second, at what no single
// folder's pipeline can see. The target folder: gone, it holds every
// processor's records (TargetHold.h), is re-created when its parent is there
// (as the folder checks do at start), and once it is back a synchronization
// runs by itself, the held records after it. A source folder whose watcher resumed after
// losing it: a run of that folder alone. The quiet time: the verification.
#pragma once

#include "base/WorkerThread.h"

int mirrorWatchThread(void* parameter);

// Start-up (after the synchronization record exists) and shutdown (before the
// event queues are destroyed).
void startMirrorWatch();
void stopMirrorWatch(ULONGLONG deadline);  // waited for no later than then (GetTickCount64)

// One look of the watch, without the sleep (tests).
void mirrorWatchStep();
