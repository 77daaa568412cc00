// The monitoring set-up: one event queue and one WatchedFolder record per
// source folder, one watch thread for all of them and a pool of at most four
// processor threads (each running thread costs about a megabyte under Wine).
// The program starts the workers on a thread of their own, so that the
// window answers while a hundred folders come up.
#include "monitor/Monitoring.h"

#include <atomic>

#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/UiPosts.h"
#include "config/Settings.h"
#include "monitor/MonitorTexts.h"
#include "monitor/WatchThread.h"
#include "text/Text.h"

// Filled by startMonitoring on the UI thread before the folder's workers
// start; afterwards only read (the watch thread reads the records, the
// processors and the watch reach the queues through eventQueues).
WatchedFolder watchedFolders[kMaxSourceFolders];
StringList** eventQueues = nullptr;
int eventQueueCount = 0;
WorkerThread* watchThreadRecord = nullptr;
WorkerThread* processorPool[kProcessorPoolLimit];
int processorPoolSize = 0;

// Each pool thread's parameter: its place in the pool.
static int poolPlaces[kProcessorPoolLimit] = {0, 1, 2, 3};
static_assert(kProcessorPoolLimit == 4, "one place for each pool thread");

WorkerThread* processorOf(int folderIndex) {
    if (folderIndex < 0 || processorPoolSize <= 0) return nullptr;
    return processorPool[folderIndex % processorPoolSize];
}

void clearMonitoringWorkers() {
    watchThreadRecord = nullptr;
    for (WorkerThread*& processor : processorPool) processor = nullptr;
}

// Set by the watch thread once every folder's watch is in place; manual
// reset, reset before the watch thread starts. Created once, like the queue
// events.
static INIT_ONCE inPlaceOnce = INIT_ONCE_STATIC_INIT;
static HANDLE inPlaceEvent = nullptr;

static BOOL CALLBACK createInPlaceEvent(PINIT_ONCE, PVOID, PVOID*) {
    inPlaceEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return TRUE;
}

static HANDLE watchesInPlaceEvent() {
    InitOnceExecuteOnce(&inPlaceOnce, createInPlaceEvent, nullptr, nullptr);
    return inPlaceEvent;
}

void noteWatchesInPlace() { SetEvent(watchesInPlaceEvent()); }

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

// Written by each folder's watcher (and a processor putting a record back),
// read by the processors and the mirror's watch; atomics, no lock.
static std::atomic<ULONGLONG> lastEventTicks[kMaxSourceFolders];
static std::atomic<bool> sourcesResumed[kMaxSourceFolders];
static std::atomic<bool> changesMayBeLost[kMaxSourceFolders];

ULONGLONG lastEventTick(int folderIndex) {
    if (folderIndex < 0 || folderIndex >= kMaxSourceFolders) return 0;
    return lastEventTicks[folderIndex];
}

ULONGLONG lastEventTickOfAll() {
    ULONGLONG last = 0;
    for (const std::atomic<ULONGLONG>& tick : lastEventTicks) {
        ULONGLONG value = tick;
        if (value > last) last = value;
    }
    return last;
}

void noteSourceResumed(int folderIndex) {
    if (folderIndex >= 0 && folderIndex < kMaxSourceFolders) sourcesResumed[folderIndex] = true;
}

bool takeSourceResumed(int folderIndex) {
    if (folderIndex < 0 || folderIndex >= kMaxSourceFolders) return false;
    return sourcesResumed[folderIndex].exchange(false);
}

void noteChangesMayBeLost(int folderIndex) {
    if (folderIndex < 0 || folderIndex >= kMaxSourceFolders) return;
    changesMayBeLost[folderIndex] = true;
    SetEvent(queueEvent(folderIndex));
}

bool takeChangesMayBeLost(int folderIndex) {
    if (folderIndex < 0 || folderIndex >= kMaxSourceFolders) return false;
    return changesMayBeLost[folderIndex].exchange(false);
}

void appendEvent(int folderIndex, const String& record) {
    if (folderIndex < 0 || folderIndex >= eventQueueCount || !eventQueues) return;
    StringList* queue = eventQueues[folderIndex];
    lastEventTicks[folderIndex] = GetTickCount64();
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

// Checks the limit, then creates every queue and fills every folder record,
// before the first worker starts: a watcher may append while later folders
// are still being set up.
static int prepareMonitoring() {
    clearMonitoringWorkers();
    int count = static_cast<int>(settings.sourceFolders.count());
    if (count > kMaxSourceFolders) {
        logLine(kTooManySourceFolders, LogError);
        return 1;
    }
    eventQueueCount = 0;
    eventQueues = new StringList*[count > 0 ? count : 1];
    for (int i = 0; i < count; ++i) {
        // Indexed, so that the watcher's duplicate test stays constant-time
        // while a burst fills the queue with thousands of records.
        eventQueues[i] = new StringList(true);
        ResetEvent(queueEvent(i));
        fillWatchedFolder(i);
        lastEventTicks[i] = 0;
        sourcesResumed[i] = false;
        changesMayBeLost[i] = false;
    }
    eventQueueCount = count;
    processorPoolSize = count < kProcessorPoolLimit ? count : kProcessorPoolLimit;
    return 0;
}

// The watch thread first, and the pool once every folder is watched (the
// watch thread opens the folders in their order, each before the next). Each
// start returns once its worker runs, so the order holds without fixed
// pauses. Stops early once the shutdown has begun.
static void startPipelines(WorkerRoutine poolRoutine) {
    if (eventQueueCount == 0 || exitRequested) return;
    ResetEvent(watchesInPlaceEvent());
    watchThreadRecord = newWorkerThread(watchThread, nullptr, kWalkingStack);
    startWorker(watchThreadRecord);
    HANDLE waits[2] = {watchesInPlaceEvent(), exitEvent()};
    // A watch thread that could not start leaves the records to the pool.
    if (watchThreadRecord->running) WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    for (int place = 0; place < processorPoolSize && !exitRequested; ++place) {
        processorPool[place] = newWorkerThread(poolRoutine, &poolPlaces[place], kWalkingStack);
        startWorker(processorPool[place]);
    }
}

int startMonitoring(WorkerRoutine poolRoutine) {
    if (prepareMonitoring() != 0) return 1;
    startPipelines(poolRoutine);
    return 0;
}

// The background start: its worker, and the pool routine it is given.
// Written on the UI thread before the worker starts; read by it.
static WorkerThread* pipelineStarter = nullptr;
static WorkerRoutine starterPoolRoutine = nullptr;

static int pipelineStarterThread(void*) {
    startPipelines(starterPoolRoutine);
    if (!exitRequested) postMonitoringStarted();
    return 0;
}

int startMonitoringInBackground(WorkerRoutine poolRoutine) {
    if (prepareMonitoring() != 0) return 1;
    starterPoolRoutine = poolRoutine;
    if (!pipelineStarter) pipelineStarter = newWorkerThread(pipelineStarterThread, nullptr);
    startWorker(pipelineStarter);
    return 0;
}

void stopAllWatchers() {
    // The starter first: it fills the records, and ends at its next step.
    if (pipelineStarter) stopWorker(pipelineStarter);
    if (watchThreadRecord) stopWorker(watchThreadRecord);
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
