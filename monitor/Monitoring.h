// One mirror pipeline per source folder: its WatchedFolder record, its event
// queue and its two workers (change watcher, event processor). The processor's
// routine is handed in by the caller: the mirroring stands above the monitoring.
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
extern WorkerThread* watcherThreads[kMaxSourceFolders];
extern WorkerThread* processorThreads[kMaxSourceFolders];

// 0 when every pipeline started; 1 (nothing started) above 100 folders.
// Each folder's processor runs `processorRoutine` with a pointer to the
// folder's index (an int) as its parameter. Returns once every pipeline runs.
int startMonitoring(WorkerRoutine processorRoutine);

// The same, but the limit is checked and the queues are made at once, and
// the pipelines are started on a thread of their own, which posts
// kPostedMonitoringStarted to the main window once the last one runs.
int startMonitoringInBackground(WorkerRoutine processorRoutine);

// Ends a background start still under way, then stopWorker on every watcher
// (the first step of the shutdown, after the exit request).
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
