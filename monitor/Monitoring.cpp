// The monitoring set-up: one WatchedFolder record per source folder, one
// watch thread for all of them and a pool of at most four processor threads
// (each running thread costs about a megabyte under Wine). The workers start
// on a thread of their own, so that the window answers while a hundred
// folders come up.
#include "monitor/Monitoring.h"

#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/UiPosts.h"
#include "monitor/MonitorTexts.h"
#include "monitor/WatchThread.h"
#include "monitor/WatchedFolder.h"

WorkerThread* watchThreadRecord = nullptr;
WorkerThread* processorPool[kProcessorPoolLimit];
int processorPoolSize = 0;
WorkerThread* pipelineStarter = nullptr;

// Each pool thread's parameter: its place in the pool.
static int poolPlaces[kProcessorPoolLimit] = {0, 1, 2, 3};
static_assert(kProcessorPoolLimit == 4, "one place for each pool thread");

// The pool routine the starter is given. Written on the UI thread before the
// starter starts; read by it.
static WorkerRoutine starterPoolRoutine = nullptr;

static void clearMonitoringWorkers() {
    watchThreadRecord = nullptr;
    for (WorkerThread*& processor : processorPool) processor = nullptr;
}

// Set by the watch thread once every folder's watch is in place (it is handed
// the event); manual reset, reset before the watch thread starts. Created
// once, on the UI thread, before the first start.
static HANDLE inPlaceEvent = nullptr;

// Checks the limit, then fills every folder record, its queue included,
// before the first worker starts: the watch thread may append while later
// folders are still being watched.
int prepareMonitoring() {
    clearMonitoringWorkers();
    int count = static_cast<int>(settings.sourceFolders.count());
    if (count > kMaxSourceFolders) {
        logLine(kTooManySourceFolders, LogError);
        return 1;
    }
    if (!inPlaceEvent) inPlaceEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    watchedFolderCount = 0;
    for (int i = 0; i < count; ++i) fillWatchedFolder(watchedFolders[i], i);
    watchedFolderCount = count;
    processorPoolSize = count < kProcessorPoolLimit ? count : kProcessorPoolLimit;
    return 0;
}

void startProcessorPool(WorkerRoutine poolRoutine) {
    for (int place = 0; place < processorPoolSize && !exitRequested; ++place) {
        processorPool[place] = newWorkerThread(poolRoutine, &poolPlaces[place], kWalkingStack);
        startWorker(processorPool[place]);
    }
}

// The watch thread first, and the pool once every folder is watched (the
// watch thread opens the folders in their order, each before the next). Each
// start returns once its worker runs, so the order holds without fixed
// pauses. Stops early once the shutdown has begun.
static void startPipelines(WorkerRoutine poolRoutine) {
    if (watchedFolderCount == 0 || exitRequested) return;
    ResetEvent(inPlaceEvent);
    watchThreadRecord = newWorkerThread(watchThread, inPlaceEvent, kWalkingStack);
    startWorker(watchThreadRecord);
    HANDLE waits[2] = {inPlaceEvent, exitEvent()};
    // A watch thread that could not start leaves the records to the pool.
    if (watchThreadRecord->running) WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    startProcessorPool(poolRoutine);
}

static int pipelineStarterThread(void*) {
    startPipelines(starterPoolRoutine);
    if (!exitRequested) postMonitoringStarted();
    return 0;
}

int startMonitoring(WorkerRoutine poolRoutine) {
    if (prepareMonitoring() != 0) return 1;
    starterPoolRoutine = poolRoutine;
    if (!pipelineStarter) pipelineStarter = newWorkerThread(pipelineStarterThread, nullptr);
    startWorker(pipelineStarter);
    return 0;
}

void stopAllWatchers(ULONGLONG deadline) {
    // The starter first: it starts the workers, and ends at its next step.
    stopWorkerBy(pipelineStarter, deadline);
    stopWorkerBy(watchThreadRecord, deadline);
}

void destroyEventQueues() {
    int count = watchedFolderCount;
    watchedFolderCount = 0;
    for (int i = 0; i < count; ++i) {
        StringList* queue = watchedFolders[i].queue;
        watchedFolders[i].queue = nullptr;
        delete queue;
    }
}
