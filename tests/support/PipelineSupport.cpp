#include "support/PipelineSupport.h"

#include "base/TargetGuard.h"
#include "config/SettingKeys.h"
#include "config/Settings.h"
#include "monitor/ChangeWatcher.h"
#include "monitor/WatchThread.h"
#include "monitor/Monitoring.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include "text/Text.h"

// The watchers started by startWatcherOnly since the last configurePipelines.
static std::vector<WorkerThread*> watcherOnly;

void configurePipelines(const std::vector<std::wstring>& sources, const std::wstring& target) {
    initialiseStateFlags();
    applyDefaultSettings();
    for (const std::wstring& source : sources) settings.sourceFolders.append(source.c_str());
    settings.targetFolder = target.c_str();
    protectTargetFolder(settings.targetFolder.orEmpty());
    keepFolderNames = false;
    logToFile = true;
    logQueue().clear();
    clearMonitoringWorkers();
    watcherOnly.clear();
}

void createQueues(int count) {
    eventQueues = new StringList*[count];
    for (int i = 0; i < count; ++i) eventQueues[i] = new StringList(true);
    eventQueueCount = count;
}

std::vector<std::wstring> queueRecords(int folderIndex) {
    std::vector<std::wstring> records;
    StringList* queue = eventQueues[folderIndex];
    for (uint32_t i = 0; i < queue->count(); ++i) records.push_back(queue->get(i).orEmpty());
    return records;
}

WorkerThread* startWatcherOnly(int folderIndex) {
    WatchedFolder& folder = watchedFolders[folderIndex];
    folder.sourcePath[0] = 0;
    copyBounded(folder.sourcePath, settings.sourceFolders.get(folderIndex).text(), 1024);
    copyBounded(folder.targetPath, settings.targetFolder.orEmpty(), 1024);
    folder.index = folderIndex;
    WorkerThread* watcher = newWorkerThread(watcherThread, &folder);
    watcher->announcesStart = true;  // back once the watch is in place, as the program does
    watcherOnly.push_back(watcher);
    startWorker(watcher);
    return watcher;
}

std::vector<std::wstring> loggedTexts() {
    std::vector<std::wstring> texts;
    StringList& queue = logQueue();
    for (uint32_t i = 0; i < queue.count(); ++i) {
        std::wstring line = queue.get(i).orEmpty();
        size_t start = line.find(L"  ");  // after the timestamp
        texts.push_back(start == std::wstring::npos ? line : line.substr(start + 2));
    }
    return texts;
}

int timesLogged(const std::wstring& text) {
    int times = 0;
    for (const std::wstring& logged : loggedTexts()) times += logged == text ? 1 : 0;
    return times;
}

bool wasLogged(const std::wstring& text) { return timesLogged(text) > 0; }

bool waitForLogged(const std::wstring& text, unsigned milliseconds) {
    return waitFor([&] { return wasLogged(text); }, milliseconds);
}

static void waitUntilEnded(WorkerThread* worker) {
    if (worker && !waitFor([&] { return !worker->running; }, 30000)) {
        ADD_FAILURE() << "a worker did not end after the exit request";
    }
}

void stopPipelines(const std::vector<WorkerThread*>& others) {
    requestExit();
    waitUntilEnded(watchThreadRecord);
    for (WorkerThread* processor : processorPool) waitUntilEnded(processor);
    for (WorkerThread* watcher : watcherOnly) waitUntilEnded(watcher);
    clearMonitoringWorkers();
    watcherOnly.clear();
    for (WorkerThread* worker : others) waitUntilEnded(worker);
    destroyEventQueues();
    logQueue().clear();
    applyDefaultSettings();
    initialiseStateFlags();
}
