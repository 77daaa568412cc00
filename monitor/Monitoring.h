// The mirror pipelines: per source folder a WatchedFolder record and an event
// queue; for all of them one watch thread (WatchThread.h) and a small pool of
// processor threads, folder i always served by pool thread i % the pool's
// size, so that each folder's records are carried out in their order. The
// pool's routine is handed in by the caller: the mirroring stands above the
// monitoring.
#pragma once

#include <cstdint>

#include <windows.h>

#include "base/WorkerThread.h"
#include "config/Settings.h"  // kMaxSourceFolders
#include "text/StringList.h"

struct WatchedFolder {
    wchar_t sourcePath[1024 + 1];
    wchar_t targetPath[1024 + 1];
    int32_t index;
};

extern WatchedFolder watchedFolders[kMaxSourceFolders];
extern StringList** eventQueues;
extern int eventQueueCount;

// At most this many processor threads, fewer with fewer folders. Each waits
// on the queue events of its folders at once (at most 25 of them).
constexpr int kProcessorPoolLimit = 4;
static_assert(kMaxSourceFolders / kProcessorPoolLimit < MAXIMUM_WAIT_OBJECTS, "one wait per pool thread");

// The workers of the pipelines (nullptr: not started). The pool's size is set
// with the queues, before any worker starts.
extern WorkerThread* watchThreadRecord;
extern WorkerThread* processorPool[kProcessorPoolLimit];
extern int processorPoolSize;
// The pool thread that serves folder i (nullptr: none).
WorkerThread* processorOf(int folderIndex);
// Forgets the workers of an earlier start (the records stay).
void clearMonitoringWorkers();

// 0 when every pipeline started; 1 (nothing started) above 100 folders.
// Each pool thread runs `poolRoutine` with a pointer to its place in the
// pool (an int, 0 .. processorPoolSize - 1) as its parameter. Returns once
// every folder's watch is in place and the pool runs.
int startMonitoring(WorkerRoutine poolRoutine);

// The same, but the limit is checked and the queues are made at once, and
// the pipelines are started on a thread of their own, which posts
// kPostedMonitoringStarted to the main window once they all run.
int startMonitoringInBackground(WorkerRoutine poolRoutine);

// The watch thread's word that every folder's watch is in place.
void noteWatchesInPlace();

// Ends a background start still under way, then stopWorker on the watch
// thread (the first step of the shutdown, after the exit request).
void stopAllWatchers();

// Appends a record to folder i's queue and wakes its processor.
void appendEvent(int folderIndex, const String& record);

// The event that appendEvent sets for folder i (the processor waits on it).
HANDLE queueEvent(int folderIndex);

// GetTickCount64 of folder i's last appended record (0: none yet), and of
// the last one of any folder: how long the sources have been quiet.
ULONGLONG lastEventTick(int folderIndex);
ULONGLONG lastEventTickOfAll();

// Folder i's watcher has the folder again after losing it: whatever changed
// meanwhile was never reported. Taken (and cleared) by the mirror's watch.
void noteSourceResumed(int folderIndex);
bool takeSourceResumed(int folderIndex);

// Folder i's watch started afresh (under Wine, after a folder was renamed):
// what changed in the moment between the two watches was never reported.
// Wakes folder i's processor, which takes (and clears) it.
void noteChangesMayBeLost(int folderIndex);
bool takeChangesMayBeLost(int folderIndex);

// Shutdown: destroys the queues once every processor has ended.
void destroyEventQueues();
