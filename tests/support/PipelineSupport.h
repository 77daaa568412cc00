// Helpers for the tests of the mirror pipelines: settings for real folders,
// the event queues without threads, the log as lines, and stopping every
// worker a test started.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "base/WorkerThread.h"

// Fresh settings and flags: these source folders, this target folder, folder
// names not kept, every line logged into the log queue.
void configurePipelines(const std::vector<std::wstring>& sources, const std::wstring& target);

// The folder records of the configured sources, as the monitoring start
// fills them (prepareMonitoring), no worker started.
void prepareFolders();
std::vector<std::wstring> queueRecords(int folderIndex);

// The program's monitoring start with this pool routine; returns once its
// background start has ended (every pipeline runs), with its result.
int startMonitoringAndWait(WorkerRoutine poolRoutine);
// A pool that takes nothing: the records stay in the queues to be looked at.
int idlePool(void*);

// The texts logged so far (log list and status band alike), without their
// timestamps, oldest first.
std::vector<std::wstring> loggedTexts();
bool wasLogged(const std::wstring& text);
int timesLogged(const std::wstring& text);
// Waits until `text` has been logged.
bool waitForLogged(const std::wstring& text, unsigned milliseconds);

// Shutdown for tests: requests the exit, waits until every worker of the
// monitoring tables and every one in `others` has ended, destroys the queues
// and puts the flags, settings and log queue back.
void stopPipelines(const std::vector<WorkerThread*>& others = {});

// A crafted buffer of FILE_NOTIFY_INFORMATION entries, as a read delivers
// them: the shapes that only another platform produces, fed to the watcher's
// batch handler.
struct NotificationBuffer {
    std::vector<DWORD> words;
    size_t lastEntry = 0;
    void add(DWORD action, const std::wstring& name) {
        size_t start = words.size();
        if (!words.empty()) words[lastEntry] = static_cast<DWORD>((start - lastEntry) * sizeof(DWORD));
        size_t nameBytes = name.size() * sizeof(wchar_t);
        size_t entryBytes = offsetof(FILE_NOTIFY_INFORMATION, FileName) + nameBytes;
        words.resize(start + (entryBytes + 3) / 4, 0);
        auto* entry = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(&words[start]);
        entry->NextEntryOffset = 0;
        entry->Action = action;
        entry->FileNameLength = static_cast<DWORD>(nameBytes);
        memcpy(entry->FileName, name.data(), nameBytes);
        lastEntry = start;
    }
    DWORD bytes() const { return static_cast<DWORD>(words.size() * sizeof(DWORD)); }
};

