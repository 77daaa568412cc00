// The change watcher.
//
// How it works: the folder is opened once and read with an overlapped
// ReadDirectoryChangesW, waited on together with the exit event, so the
// shutdown ends the thread by setting that event (the read is cancelled).
// Each batch of entries becomes event records in the folder's queue.
//
// Two things the plain read does not cover:
// - Wine reports nothing from subfolders that existed before the watch began
//   (nor from those of a folder moved into the tree) until each has been
//   opened once, so that is done after the first read is issued and for
//   every folder that arrives.
// - Wine goes on reporting the changes in a folder given a new name under its
//   old path, until every handle watching the tree has been closed. So under
//   Wine the watch starts afresh after a folder was renamed or moved.
// - A folder that disappears (drive unplugged, share gone, folder deleted)
//   makes the read fail on Windows, but under Wine the read just never
//   completes. So while no change arrives the folder is looked at every 5
//   seconds to see that it is still the same one; a failure or a vanished
//   folder is logged once, and the folder is opened again every 5 seconds
//   until it is back. (A folder deleted through Win32 under Wine stays,
//   delete-pending and usable, while the watch handle is open: that one is
//   not seen.)
#include "monitor/ChangeWatcher.h"

#include <cstddef>
#include <utility>


#include "base/FolderListing.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/UiPosts.h"
#include "monitor/MonitorTexts.h"
#include "text/Paths.h"
#include "text/Text.h"

static const DWORD kBufferBytes = 16384;
static const DWORD kChangeFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                   FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
static const DWORD kFolderCheckMilliseconds = 5000;
static const DWORD kReopenMilliseconds = 5000;

static String fullPath(const WatcherState& state, const String& relativePath) {
    String path(state.folder->sourcePath);
    path.ensureTrailingBackslash();
    path.append(relativePath);
    return path;
}

//--- Win32: folders

static HANDLE openForWatching(const wchar_t* folder) {
    // The plain form of the path, as the user configured it.
    return CreateFileW(folder, FILE_LIST_DIRECTORY,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
}

static void openFolderOnce(const String& folder) {
    String path = longPath(folder.orEmpty());
    HANDLE handle = CreateFileW(path.orEmpty(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

void openSubfoldersOnce(const String& folder) {
    String parent = withBackslash(folder);
    FolderListing listing;
    if (!openListing(listing, parent)) return;
    do {
        const WIN32_FIND_DATAW& entry = listing.entry;
        // Links are left alone: they may lead back up the tree.
        if (!isFolderEntry(entry) || isLinkEntry(entry) || isDotEntry(entry.cFileName)) continue;
        String child(parent);
        child.append(entry.cFileName);
        openFolderOnce(child);
        openSubfoldersOnce(child);
    } while (nextListingEntry(listing));
    closeListing(listing);
}

// What tells one folder from another that later takes its path: the volume
// and the file index, and the creation time as a cheap first look.
struct FolderIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
    FILETIME created;
};

static bool readCreationTime(const wchar_t* folder, FILETIME& created) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(folder, GetFileExInfoStandard, &data)) return false;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    created = data.ftCreationTime;
    return true;
}

static bool readIdentity(const wchar_t* folder, FolderIdentity& identity) {
    HANDLE handle = CreateFileW(folder, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool read = GetFileInformationByHandle(handle, &info) != FALSE;
    CloseHandle(handle);
    if (!read || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.indexHigh = info.nFileIndexHigh;
    identity.indexLow = info.nFileIndexLow;
    // Taken the way the later looks take it.
    return readCreationTime(folder, identity.created);
}

// True while `folder` is still the folder that was opened. The look every
// 5 seconds must cost next to nothing with 100 idle folders: the attribute
// read needs no round trip to the wineserver, the identity read (an open)
// only runs when the creation time reads differently.
static bool stillTheSameFolder(const wchar_t* folder, FolderIdentity& known) {
    FILETIME created;
    if (!readCreationTime(folder, created)) return false;
    if (CompareFileTime(&created, &known.created) == 0) return true;
    FolderIdentity now;
    if (!readIdentity(folder, now)) return false;
    if (now.volume != known.volume || now.indexHigh != known.indexHigh ||
        now.indexLow != known.indexLow) {
        return false;
    }
    known.created = now.created;
    return true;
}

//--- Records

// Whether the item is a folder: only the attributes, which under Wine are
// read without a round trip to the wineserver. The watcher must keep up
// with the notifications or the system drops them as an overflow.
static bool isFolder(const String& path) {
    String longForm = longPath(path.orEmpty());
    DWORD attributes = GetFileAttributesW(longForm.orEmpty());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static StringList* queueOf(const WatcherState& state) {
    int index = state.folder->index;
    if (!eventQueues || index < 0 || index >= eventQueueCount) return nullptr;
    return eventQueues[index];
}

static void queueRecord(const WatcherState& state, const wchar_t* command, const String& path) {
    String record(command);
    record.append(path);
    appendEvent(state.folder->index, record);
}

static void queueUnlessQueued(const WatcherState& state, const String& record) {
    StringList* queue = queueOf(state);
    if (queue && !queue->contains(record.orEmpty())) appendEvent(state.folder->index, record);
}

// Under Wine a new folder is watched only a moment after it appears, and a
// folder moved in is not watched at all until opened: whatever it holds by
// now may never be reported. So each folder below it is opened, and every
// item in it is queued unless an equal record already waits.
static void takeInArrivedFolder(WatcherState& state, const String& relativeFolder) {
    FolderListing listing;
    if (!openListing(listing, fullPath(state, relativeFolder))) return;
    do {
        const WIN32_FIND_DATAW& entry = listing.entry;
        if (isDotEntry(entry.cFileName)) continue;
        String relativePath(relativeFolder);
        relativePath.ensureTrailingBackslash();
        relativePath.append(entry.cFileName);
        String record(kCopyRecord);
        record.append(relativePath);
        if (isFolderEntry(entry)) record.ensureTrailingBackslash();
        queueUnlessQueued(state, record);
        if (isFolderEntry(entry) && !isLinkEntry(entry)) {
            openFolderOnce(fullPath(state, relativePath));
            takeInArrivedFolder(state, relativePath);
        }
    } while (nextListingEntry(listing));
    closeListing(listing);
}

static void handleAdded(WatcherState& state, const String& relativePath) {
    String path = fullPath(state, relativePath);
    bool folder = isFolder(path);
    if (simulation) {
        logStatus(joinTexts({kNoticeCreatedStart, path.orEmpty(), kNoticeCreatedEnd, state.folder->sourcePath}),
                  LogInfo);
    }
    String record(kCopyRecord);
    record.append(relativePath);
    if (folder) record.ensureTrailingBackslash();
    appendEvent(state.folder->index, record);
    // The processor copies a folder that arrives with content whole, on
    // every platform (on Windows a folder moved in is one notification).
    if (folder && state.wineNotifications) {
        openFolderOnce(path);
        takeInArrivedFolder(state, relativePath);
    }
}

static void handleRemoved(WatcherState& state, const String& relativePath) {
    if (simulation) {
        logStatus(joinTexts({kNoticeDeletedStart, relativePath.orEmpty(), kNoticeDeletedEnd,
                          state.folder->sourcePath}),
                  LogInfo);
    }
    queueRecord(state, kDeleteRecord, relativePath);
}

static void handleModified(WatcherState& state, const String& relativePath) {
    String path = fullPath(state, relativePath);
    if (simulation) {
        logStatus(joinTexts({kNoticeModifiedStart, path.orEmpty(), kNoticeModifiedEnd,
                          state.folder->sourcePath}),
                  LogInfo);
    }
    String record(kCopyRecord);
    record.append(relativePath);
    // One write gives a burst of modifications: they fold into the waiting
    // record (tested first, as it is the cheaper test).
    StringList* queue = queueOf(state);
    if (queue && queue->contains(record.orEmpty())) return;
    if (isFolder(path)) return;  // a folder's own changes are not mirrored
    appendEvent(state.folder->index, record);
}

static void handleOldName(WatcherState& state, const String& relativePath) {
    state.lastMessage = joinTexts({kNoticeRenamedStart, relativePath.orEmpty(), kNoticeRenamedMiddle});
    state.pendingRename = String(kRenameRecord);
    state.pendingRename.append(relativePath);
}

static void handleNewName(WatcherState& state, const String& relativePath) {
    if (state.pendingRename.isEmpty()) {
        // No old name to pair with (it came from outside the tree, or was
        // lost): the item is simply there now.
        handleAdded(state, relativePath);
        return;
    }
    state.lastMessage.append(relativePath);
    state.lastMessage.append(kNoticeRenamedEnd);
    state.lastMessage.append(state.folder->sourcePath);
    if (simulation) logStatus(state.lastMessage, LogInfo);
    String record(std::move(state.pendingRename));
    state.pendingRename.release();
    record.appendChar(kRecordSeparator);
    record.append(relativePath);
    appendEvent(state.folder->index, record);
    if (isFolder(fullPath(state, relativePath))) state.folderRenamed = true;
}

void handleNotification(WatcherState& state, DWORD action, const String& relativePath) {
    switch (action) {
    case FILE_ACTION_ADDED:
        handleAdded(state, relativePath);
        break;
    case FILE_ACTION_REMOVED:
        handleRemoved(state, relativePath);
        break;
    case FILE_ACTION_MODIFIED:
        handleModified(state, relativePath);
        break;
    case FILE_ACTION_RENAMED_OLD_NAME:
        handleOldName(state, relativePath);
        break;
    case FILE_ACTION_RENAMED_NEW_NAME:
        handleNewName(state, relativePath);
        break;
    default:
        break;
    }
}

void handleNotificationBatch(WatcherState& state, const void* buffer, DWORD byteCount) {
    const BYTE* bytes = static_cast<const BYTE*>(buffer);
    const DWORD nameOffset = offsetof(FILE_NOTIFY_INFORMATION, FileName);
    DWORD offset = 0;
    // Every entry is checked against the buffer's end before it is read.
    while (offset + nameOffset <= byteCount) {
        const FILE_NOTIFY_INFORMATION* entry =
            reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(bytes + offset);
        if (entry->FileNameLength > byteCount - offset - nameOffset) break;
        String relativePath(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        handleNotification(state, entry->Action, relativePath);
        if (entry->NextEntryOffset == 0) break;
        offset += entry->NextEntryOffset;
    }
}

// Overflows less than this apart belong to one burst, which one line reports.
static const ULONGLONG kBurstGapMilliseconds = 10000;

static void reportOverflow(WatcherState& state) {
    state.pendingRename.release();  // its new name may be among the lost entries
    ULONGLONG now = GetTickCount64();
    bool newBurst = state.lastOverflowTick == 0 || now - state.lastOverflowTick >= kBurstGapMilliseconds;
    state.lastOverflowTick = now;
    if (newBurst) logLine(joinTexts({kOverflowStart, state.folder->sourcePath, kOverflowEnd}), LogError);
    // Every overflow asks: one during a run brings one more run after it.
    postSyncRequest(false);
}

ReadOutcome handleReadResult(WatcherState& state, bool succeeded, DWORD error,
                             const void* buffer, DWORD byteCount) {
    if (succeeded && byteCount > 0) {
        handleNotificationBatch(state, buffer, byteCount);
        return ReadHandled;
    }
    if (succeeded || error == ERROR_NOTIFY_ENUM_DIR) {
        reportOverflow(state);
        return ReadOverflowed;
    }
    return ReadFailed;
}

//--- The read loop

enum WaitEnd { ReadCompleted, StopRequested, FolderGone };

// Waits for the pending read, the shutdown, or the folder's disappearance.
static WaitEnd awaitRead(OVERLAPPED& overlapped, const wchar_t* folder,
                         FolderIdentity& identity) {
    HANDLE waits[2] = {overlapped.hEvent, exitEvent()};
    for (;;) {
        DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kFolderCheckMilliseconds);
        if (exitRequested || woke == WAIT_OBJECT_0 + 1) return StopRequested;
        if (woke == WAIT_OBJECT_0) return ReadCompleted;
        if (woke != WAIT_TIMEOUT) return FolderGone;  // the wait itself failed
        if (!stillTheSameFolder(folder, identity)) return FolderGone;
    }
}

static void cancelRead(HANDLE folder, OVERLAPPED& overlapped) {
    CancelIoEx(folder, &overlapped);
    DWORD bytes = 0;
    GetOverlappedResult(folder, &overlapped, &bytes, TRUE);  // the buffer is ours again
}

enum WatchEnd { WatchStopped, WatchLost, WatchRestart };

// Reads until the shutdown, until the folder is lost, or until the watch must
// start afresh. `lost` says the access error has been logged; it is cleared,
// with the resumed line, once a read is in place again.
static WatchEnd watchFolder(WatcherState& state, HANDLE folder, bool& lost) {
    const wchar_t* source = state.folder->sourcePath;
    FolderIdentity identity;
    if (!readIdentity(source, identity)) return WatchLost;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent) return WatchLost;

    static_assert(kBufferBytes % sizeof(DWORD) == 0, "entries are DWORD-aligned");
    DWORD buffer[kBufferBytes / sizeof(DWORD)];
    bool firstRead = true;
    bool overflowedAtIssue = false;
    WatchEnd end = WatchLost;
    for (;;) {
        ResetEvent(overlapped.hEvent);
        if (!ReadDirectoryChangesW(folder, buffer, kBufferBytes, TRUE, kChangeFilter, nullptr,
                                   &overlapped, nullptr)) {
            // An overflow may also be reported when the read is issued; twice
            // in a row means the handle is no good, and is not retried at once.
            DWORD error = GetLastError();
            if (!overflowedAtIssue &&
                handleReadResult(state, false, error, buffer, 0) == ReadOverflowed) {
                overflowedAtIssue = true;
                continue;
            }
            break;
        }
        overflowedAtIssue = false;
        if (firstRead) {
            firstRead = false;
            if (lost) {
                lost = false;
                logLine(joinTexts({kMonitoringResumedStart, source, kMonitoringResumedEnd}), LogInfo);
                // What changed while the folder was away was never reported.
                noteSourceResumed(state.folder->index);
            }
            openSubfoldersOnce(String(source));
            announceWorkerStarted();  // the whole tree is watched now
        }
        WaitEnd waited = awaitRead(overlapped, source, identity);
        if (waited != ReadCompleted) {
            cancelRead(folder, overlapped);
            end = waited == StopRequested ? WatchStopped : WatchLost;
            break;
        }
        DWORD bytes = 0;
        bool succeeded = GetOverlappedResult(folder, &overlapped, &bytes, FALSE) != FALSE;
        DWORD error = succeeded ? 0 : GetLastError();
        if (handleReadResult(state, succeeded, error, buffer, bytes) == ReadFailed) break;
        if (state.folderRenamed) {
            state.folderRenamed = false;
            if (state.wineNotifications) {
                end = WatchRestart;
                break;
            }
        }
    }
    CloseHandle(overlapped.hEvent);
    return end;
}

int watcherThread(void* parameter) {
    WatcherState state;
    state.folder = static_cast<const WatchedFolder*>(parameter);
    state.folderRenamed = false;
    state.wineNotifications = runningUnderWine();
    bool lost = false;  // the access error is logged and monitoring has not resumed
    while (!exitRequested) {
        HANDLE folder = openForWatching(state.folder->sourcePath);
        WatchEnd end = WatchLost;
        if (folder != INVALID_HANDLE_VALUE) {
            end = watchFolder(state, folder, lost);
            // Closed before the next open: under Wine the fresh watch only
            // gets the right names once no handle of the old one is left.
            CloseHandle(folder);
        }
        if (end == WatchStopped) break;
        if (end == WatchRestart) {
            // Between the two watches nothing is reported, anywhere in the tree.
            noteChangesMayBeLost(state.folder->index);
            continue;
        }
        state.pendingRename.release();
        if (!lost) {
            lost = true;
            logLine(joinTexts({kFolderAccessError, state.folder->sourcePath}), LogError);
        }
        announceWorkerStarted();  // started, if only to retry
        if (waitForExit(kReopenMilliseconds)) break;
    }
    return lost ? -1 : 0;
}
