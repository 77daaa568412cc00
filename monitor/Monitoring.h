// The mirror pipelines: per source folder a WatchedFolder record
// (WatchedFolder.h), its event queue among its state; for all of them one
// watch thread (WatchThread.h) and a small pool of processor threads, folder
// i always served by pool thread i % the pool's size, so that each folder's
// records are carried out in their order. The pool's routine is handed in by
// the caller: the mirroring stands above the monitoring.
#pragma once

#include <windows.h>

#include "base/WorkerThread.h"
#include "config/Settings.h"  // kMaxSourceFolders

// At most this many processor threads, fewer with fewer folders. Each waits
// on the queue events of its folders at once (at most 25 of them).
constexpr int kProcessorPoolLimit = 4;
static_assert(kMaxSourceFolders / kProcessorPoolLimit < MAXIMUM_WAIT_OBJECTS, "one wait per pool thread");

// The workers of the pipelines (nullptr: not started), and the thread that
// starts them. Set on the UI thread or the starter's; read once they run.
// The pool's size is set with the records, before any worker starts.
extern WorkerThread* watchThreadRecord;
extern WorkerThread* processorPool[kProcessorPoolLimit];
extern int processorPoolSize;
extern WorkerThread* pipelineStarter;

// 0, or 1 (logged, nothing made) above 100 folders. Forgets the workers of
// an earlier start, fills a WatchedFolder record for every source folder
// (watchedFolders) and sets the pool's size; starts nothing.
int prepareMonitoring();

// The program's start: prepareMonitoring, then the pipelines on a thread of
// their own (pipelineStarter), so that the window answers while a hundred
// folders come up: the watch thread first, the pool once every folder's watch
// is in place; then kPostedMonitoringStarted goes to the main window. Each
// pool thread runs `poolRoutine` with a pointer to its place in the pool (an
// int, 0 .. processorPoolSize - 1) as its parameter. 0, or 1 as above.
int startMonitoring(WorkerRoutine poolRoutine);

// Starts the pool's threads (processorPool) with `poolRoutine`, each
// returning once it runs; stops early once the shutdown has begun.
void startProcessorPool(WorkerRoutine poolRoutine);

// Ends a start still under way, then the watch thread, each waited for no
// later than `deadline` (GetTickCount64): the first step of the shutdown,
// after the exit request.
void stopAllWatchers(ULONGLONG deadline);

// Shutdown: destroys the queues once every processor has ended.
void destroyEventQueues();
