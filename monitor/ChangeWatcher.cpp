// The change watcher: what one source folder's notifications become.
//
// How it works: each batch of entries that a read of the folder delivers
// (monitor/WatchThread.cpp reads every folder) becomes event records in the
// folder's queue.
//
// What the plain notifications do not cover under Wine:
// - Wine reports nothing from subfolders that existed before the watch began
//   (nor from those of a folder moved into the tree) until each has been
//   opened once, so that is done after the first read is issued and for
//   every folder that arrives.
// - Wine goes on reporting the changes in a folder given a new name under its
//   old path, until every handle watching the tree has been closed. So under
//   Wine a folder renamed in a batch (`folderRenamed`) makes the watch start
//   afresh.
#include "monitor/ChangeWatcher.h"

#include <cstddef>
#include <utility>


#include "base/FolderListing.h"
#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/UiPosts.h"
#include "monitor/MonitorTexts.h"
#include "text/Paths.h"
#include "text/Text.h"

static String fullPath(const WatcherState& state, const String& relativePath) {
    String path(state.folder->sourcePath);
    path.ensureTrailingBackslash();
    path.append(relativePath);
    return path;
}

//--- Win32: folders

static void openFolderOnce(const String& folder) {
    String path = longPath(folder.orEmpty());
    HANDLE handle = openItem(path.orEmpty(), FILE_LIST_DIRECTORY, FILE_FLAG_BACKUP_SEMANTICS);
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

//--- Records

// Whether the item is a folder: only the attributes, which under Wine are
// read without a round trip to the wineserver. The watcher must keep up
// with the notifications or the system drops them as an overflow.
static bool isFolder(const String& path) {
    String longForm = longPath(path.orEmpty());
    DWORD attributes = GetFileAttributesW(longForm.orEmpty());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static void queueRecord(const WatcherState& state, const wchar_t* command, const String& path) {
    String record(command);
    record.append(path);
    appendEvent(*state.folder, record);
}

static void queueUnlessQueued(const WatcherState& state, const String& record) {
    StringList* queue = state.folder->queue;
    if (queue && !queue->contains(record.orEmpty())) appendEvent(*state.folder, record);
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
    appendEvent(*state.folder, record);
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
    StringList* queue = state.folder->queue;
    if (queue && queue->contains(record.orEmpty())) return;
    if (isFolder(path)) return;  // a folder's own changes are not mirrored
    appendEvent(*state.folder, record);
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
    appendEvent(*state.folder, record);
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
    postSyncRequest();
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
