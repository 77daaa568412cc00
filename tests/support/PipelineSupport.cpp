#include "support/PipelineSupport.h"

#include "base/TargetGuard.h"
#include "config/SettingKeys.h"
#include "config/Settings.h"
#include "monitor/Monitoring.h"
#include "monitor/WatchedFolder.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include "text/Text.h"

void configurePipelines(const std::vector<std::wstring>& sources, const std::wstring& target) {
    initialiseStateFlags();
    applyDefaultSettings();
    for (const std::wstring& source : sources) settings.sourceFolders.append(source.c_str());
    settings.targetFolder = target.c_str();
    protectTargetFolder(settings.targetFolder.orEmpty());
    keepFolderNames = false;
    logToFile = true;
    logQueue().clear();
}

void prepareFolders() { ASSERT_EQ(prepareMonitoring(), 0); }

std::vector<std::wstring> queueRecords(int folderIndex) {
    std::vector<std::wstring> records;
    StringList* queue = watchedFolders[folderIndex].queue;
    for (uint32_t i = 0; i < queue->count(); ++i) records.push_back(queue->get(i).orEmpty());
    return records;
}

int startMonitoringAndWait(WorkerRoutine poolRoutine) {
    int result = startMonitoring(poolRoutine);
    if (result == 0 && !waitFor([] { return !pipelineStarter->running; }, 60000)) {
        ADD_FAILURE() << "the pipelines did not come up";
    }
    return result;
}

int idlePool(void*) {
    waitForExit(INFINITE);
    return 0;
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
    waitUntilEnded(pipelineStarter);
    for (WorkerThread* worker : others) waitUntilEnded(worker);
    destroyEventQueues();
    logQueue().clear();
    applyDefaultSettings();
    initialiseStateFlags();
}
