// WatchedFolder: the record of one source folder's pipeline, holding all of
// its state, and the table of them (entry i: source folder i).
//
// The record lives here, below the mirror, so that the watch and the mirror
// share one record without the monitoring including the mirror. Its last
// part (MirrorState) is the mirror's: plain data that the monitoring only
// clears when it fills the record; the rules that use it are in mirror/ (the
// processor, the delete burst, the mirror's watch). Each group of fields says
// which threads touch it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include <windows.h>

#include "config/Settings.h"  // kMaxSourceFolders
#include "text/String.h"
#include "text/StringList.h"

// A folder of the source to be compared with its target folder once the
// queue is quiet (mirror/EventProcessor.h).
struct Reconciliation {
    String folder;   // relative to the source folder, without a trailing backslash; empty: the source folder
    bool recursive;  // its subfolders too
    ULONGLONG due;   // GetTickCount64
    DWORD pause;     // before the next attempt after a failure
};

// A deletion gathered into a burst (mirror/DeleteBurst.h).
struct PendingDeletion {
    String target;
    String source;
};

// A record that waits for the burst, with the path keys of the relative paths it names.
struct WaitingRecord {
    String record;
    std::vector<std::wstring> keys;
};

typedef std::unordered_map<std::wstring, int> PathCounts;  // path key (relative) -> how many

struct DeleteBurst {
    std::vector<PendingDeletion> deletions;  // in the order of their records
    DWORD lastAdded = 0;                     // GetTickCount of the last one
    // The records that met one of its deletions, in their order, and the
    // relative paths of both (path keys), with every folder above them.
    std::deque<WaitingRecord> waiting;
    PathCounts deleted;
    PathCounts aboveDeleted;
    PathCounts waited;
    PathCounts aboveWaited;
};

// The mirror's part of the record.
struct MirrorState {
    // The pool thread that serves the folder alone.
    ULONGLONG settleEnd = 0;  // when a lone record has settled (0: no settle under way)
    std::vector<Reconciliation> reconciliations;
    DeleteBurst burst;
    // Written by that pool thread, read by any (the mirror's watch).
    std::atomic<int> reconciliationCount{0};
    // The mirror's watch thread alone: the watcher resumed, a run of this folder is owed.
    bool sourceRunOwed = false;
};

struct WatchedFolder {
    // Filled on the UI thread by prepareMonitoring (Monitoring.h) before any
    // worker starts; only read afterwards, until the shutdown destroys the
    // queue once every worker has ended.
    wchar_t sourcePath[1024 + 1] = {};
    wchar_t targetPath[1024 + 1] = {};
    int32_t index = 0;
    // The event queue (nullptr: no pipeline). Appended by the watch thread
    // (and by the processor putting a record back), taken by the pool thread
    // that serves the folder, counted by the mirror's watch; its busy flag
    // guards each operation.
    StringList* queue = nullptr;
    // Auto-reset, set by the appends so that the processor sleeps until there
    // is work. Created once, with the first fill of the record.
    HANDLE queueEvent = nullptr;
    // Written by the watch thread (and a processor putting a record back),
    // read by the processor and the mirror's watch: atomics, no lock.
    std::atomic<ULONGLONG> lastEventTick{0};   // GetTickCount64 of the last append (0: none yet)
    std::atomic<bool> sourceResumed{false};    // taken by the mirror's watch
    std::atomic<bool> changesMayBeLost{false};  // taken by the processor
    // The "del" records in the queue: counted in by appendEvent, out by
    // takeHeadRecord (a burst of deletions goes on while any is queued).
    std::atomic<int> queuedDeletes{0};
    MirrorState mirror;
};

extern WatchedFolder watchedFolders[kMaxSourceFolders];
extern int watchedFolderCount;  // the records in use, 0 .. watchedFolderCount - 1

// The record of source folder `index` afresh, from the settings: its paths,
// an empty indexed queue (so that the watcher's duplicate test stays
// constant-time while a burst fills it with thousands of records), a clear
// event, every flag and the mirror's part cleared.
void fillWatchedFolder(WatchedFolder& folder, int index);

// Appends a record to the folder's queue and wakes its processor.
void appendEvent(WatchedFolder& folder, const String& record);

// Removes the record at the head of the folder's queue and returns it (the
// folder's processor alone). Empty when the queue is.
String takeHeadRecord(WatchedFolder& folder);

bool isDeleteRecord(const String& record);  // a "del" record

// GetTickCount64 of the last record appended to any folder (0: none): how
// long the sources have been quiet.
ULONGLONG lastEventTickOfAll();

// The folder's watcher has the folder again after losing it: whatever changed
// meanwhile was never reported. Taken (and cleared) by the mirror's watch.
void noteSourceResumed(WatchedFolder& folder);
bool takeSourceResumed(WatchedFolder& folder);

// The folder's watch started afresh (under Wine, after a folder was renamed):
// what changed in the moment between the two watches was never reported.
// Wakes the folder's processor, which takes (and clears) it.
void noteChangesMayBeLost(WatchedFolder& folder);
bool takeChangesMayBeLost(WatchedFolder& folder);
