// Helpers for the tests of the mirror pipelines: settings for real folders,
// the event queues without threads, the log as lines, and stopping every
// worker a test started.
#pragma once

#include <string>
#include <vector>

#include "base/WorkerThread.h"

// Fresh settings and flags: these source folders, this target folder, folder
// names not kept, every line logged into the log queue.
void configurePipelines(const std::vector<std::wstring>& sources, const std::wstring& target);

// `count` empty, indexed event queues (as startMonitoring makes them), no threads.
void createQueues(int count);
std::vector<std::wstring> queueRecords(int folderIndex);

// Starts only folder i's watcher (its WatchedFolder filled from the settings).
WorkerThread* startWatcherOnly(int folderIndex);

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
