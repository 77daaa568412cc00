// The monitoring set-up: one event queue, one WatchedFolder record and two
// workers (change watcher, event processor) per source folder.
#include "monitor/Monitoring.h"

#include "base/Log.h"
#include "config/Settings.h"
#include "monitor/ChangeWatcher.h"
#include "monitor/MonitorTexts.h"
#include "text/Text.h"

// Filled by startMonitoring on the UI thread before the folder's workers
// start; afterwards only read (the watcher reads its record, the processors
// and watchers reach their queue through eventQueues).
WatchedFolder watchedFolders[kMaxSourceFolders];
StringList** eventQueues = nullptr;
int eventQueueCount = 0;
WorkerThread* watcherThreads[kMaxSourceFolders];
WorkerThread* processorThreads[kMaxSourceFolders];

// One auto-reset event per folder slot, set by each append so that the
// processor sleeps until there is work. Created once, on first use, by
// whichever thread comes first; the handles are only read afterwards.
static INIT_ONCE queueEventsOnce = INIT_ONCE_STATIC_INIT;
static HANDLE queueEvents[kMaxSourceFolders];

static BOOL CALLBACK createQueueEvents(PINIT_ONCE, PVOID, PVOID*) {
    for (HANDLE& event : queueEvents) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return TRUE;
}

HANDLE queueEvent(int folderIndex) {
    if (folderIndex < 0 || folderIndex >= kMaxSourceFolders) return nullptr;
    InitOnceExecuteOnce(&queueEventsOnce, createQueueEvents, nullptr, nullptr);
    return queueEvents[folderIndex];
}

void appendEvent(int folderIndex, const String& record) {
    if (folderIndex < 0 || folderIndex >= eventQueueCount || !eventQueues) return;
    StringList* queue = eventQueues[folderIndex];
    queue->append(record);
    // The processor sleeps only on an empty queue, so the event is needed
    // only when this record made it non-empty; sparing the call elsewhere
    // keeps a burst fast (each SetEvent is a round trip under Wine). The
    // processor may have taken the record already, hence "at most one".
    if (queue->count() <= 1) SetEvent(queueEvent(folderIndex));
}

static void fillWatchedFolder(int index) {
    WatchedFolder& folder = watchedFolders[index];
    folder.targetPath[0] = L'\0';
    folder.sourcePath[0] = L'\0';
    copyBounded(folder.targetPath, settings.targetFolder.orEmpty(), 1024);
    copyBounded(folder.sourcePath, settings.sourceFolders.get(index).text(), 1024);
    folder.index = index;
}

int startMonitoring(WorkerRoutine processorRoutine) {
    int count = static_cast<int>(settings.sourceFolders.count());
    if (count > kMaxSourceFolders) {
        logLine(kTooManySourceFolders, LogError);
        return 1;
    }
    // Every queue exists before the first worker starts: a watcher may append
    // while later folders are still being set up.
    eventQueueCount = 0;
    eventQueues = new StringList*[count > 0 ? count : 1];
    for (int i = 0; i < count; ++i) {
        // Indexed, so that the watcher's duplicate test stays constant-time
        // while a burst fills the queue with thousands of records.
        eventQueues[i] = new StringList(true);
        ResetEvent(queueEvent(i));
    }
    eventQueueCount = count;

    for (int i = 0; i < count; ++i) {
        fillWatchedFolder(i);
        watcherThreads[i] = newWorkerThread(watcherThread, &watchedFolders[i]);
        startWorker(watcherThreads[i]);
        // The processor's parameter is its folder's index, which lives as long as the record.
        processorThreads[i] = newWorkerThread(processorRoutine, &watchedFolders[i].index);
        startWorker(processorThreads[i]);
    }
    return 0;
}

void stopAllWatchers() {
    for (int slot = 0; slot < kMaxSourceFolders; ++slot) {
        if (watcherThreads[slot]) stopWorker(watcherThreads[slot]);
    }
}

void destroyEventQueues() {
    int count = eventQueueCount;
    StringList** queues = eventQueues;
    eventQueueCount = 0;
    eventQueues = nullptr;
    if (!queues) return;
    for (int i = 0; i < count; ++i) delete queues[i];
    delete[] queues;
}
