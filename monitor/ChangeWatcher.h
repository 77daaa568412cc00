// The change watcher of one source folder: it turns the folder tree's change
// notifications into event records, one per change, in the folder's queue ("cpy*" + path, "del*" + path, "ren*" + old path + "*" + new path;
// paths relative to the source folder, a created folder's ending with "\").
#pragma once

#include <windows.h>

#include "base/Platform.h"
#include "monitor/WatchedFolder.h"
#include "text/String.h"

// What one folder's watch keeps from one notification, and one read, to the next.
struct WatcherState {
    WatchedFolder* folder = nullptr;
    String lastMessage;    // the rename message being built
    String pendingRename;  // "ren*" + old path while its new name is awaited, else empty
    bool folderRenamed = false;  // a folder got a new name in the last batch
    // Wine's ways (see ChangeWatcher.cpp): a folder that arrives is opened and
    // listed, and the watch starts afresh after a folder was renamed. Set from
    // the platform when the watch starts; a test may set either value.
    bool wineNotifications = false;
    ULONGLONG lastOverflowTick = 0;  // GetTickCount64 of the last overflow; 0: none
};

// runningUnderWine() (base/Platform.h): whether this process runs under Wine.

enum ReadOutcome : int {
    ReadHandled = 0,     // the entries were handled
    ReadOverflowed = 1,  // changes were lost: reported, no records
    ReadFailed = 2,      // the folder must be opened again
};

// One notification: relative path as reported, action FILE_ACTION_*.
void handleNotification(WatcherState& state, DWORD action, const String& relativePath);

// One buffer of FILE_NOTIFY_INFORMATION entries, `byteCount` bytes long.
void handleNotificationBatch(WatcherState& state, const void* buffer, DWORD byteCount);

// One completed read: its success, its error code when it failed, and the
// bytes it delivered.
ReadOutcome handleReadResult(WatcherState& state, bool succeeded, DWORD error,
                             const void* buffer, DWORD byteCount);

// Opens every folder below `folder` once. Wine reports changes in a
// subfolder only once the subfolder has been opened after the watch began;
// on Windows this is harmless.
void openSubfoldersOnce(const String& folder);
