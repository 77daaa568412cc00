// The watch thread.
//
// How it works: every folder has a read (an overlapped ReadDirectoryChangesW
// with a completion routine) pending at all times. The thread sleeps in an
// alertable wait on the exit event; a completed read runs its routine there,
// which only notes the result, and the thread then hands the entries to the
// folder's change watcher and issues the next read. So a hundred idle folders
// cost one sleeping thread (under Wine every running thread keeps about a
// megabyte of its stack resident, whatever its reservation).
//
// A folder is opened on a short-lived thread of its own: an open that hangs
// (a share whose server is gone) holds up only that folder. At the start the
// folders are opened in their order, each waited for a while before the next.
//
// A folder that disappears (drive unplugged, share gone, folder deleted)
// makes the read fail on Windows, but under Wine the read just never
// completes. So while no change arrives each folder is looked at every 5
// seconds to see that it is still the same one (the looks of all folders
// fall together, so the thread wakes once for them); a failure or a vanished
// folder is logged once, and the folder is opened again every 5 seconds until
// it is back. (A folder deleted through Win32 under Wine stays, delete-pending
// and usable, while the watch handle is open: that one is not seen.)
#include "monitor/WatchThread.h"

#include <atomic>
#include <vector>

#include <windows.h>

#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/WorkerThread.h"
#include "monitor/ChangeWatcher.h"
#include "monitor/MonitorTexts.h"
#include "monitor/WatchedFolder.h"
#include "text/String.h"
#include "text/Text.h"

static const DWORD kBufferBytes = 16384;
static const DWORD kChangeFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                   FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
static const DWORD kFolderCheckMilliseconds = 5000;
static const DWORD kReopenMilliseconds = 5000;
// Looks and re-opens due this close together are done in one wake.
static const DWORD kGatherMilliseconds = 1000;
// How long the start waits for one folder's open before it goes on to the
// next (the open goes on meanwhile, and is taken when it ends).
static const DWORD kOpenPatienceMilliseconds = 2000;
// How long a cancelled read may take to hand its buffer back.
static const DWORD kCancelWaitMilliseconds = 2000;

//--- Win32: folders

static HANDLE openForWatching(const wchar_t* folder) {
    // The plain form of the path, as the user configured it.
    return openItem(folder, FILE_LIST_DIRECTORY, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED);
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
    HANDLE handle = openToQuery(folder);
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

//--- Win32: the open on a thread of its own

// One open under way. Shared by the opening thread and the watch thread; the
// one that lets go last frees it (and closes a handle nobody took), so the
// watch thread may end while an open still hangs.
struct OpenRequest {
    wchar_t path[1024 + 1];
    HANDLE handle;             // the watch handle, or INVALID_HANDLE_VALUE
    FolderIdentity identity;   // of the folder that was opened
    HANDLE wake;               // a duplicate of the watch thread's wake event
    std::atomic<bool> done;
    std::atomic<int> holders;
};

static void letGo(OpenRequest* request) {
    if (--request->holders > 0) return;
    if (request->handle != INVALID_HANDLE_VALUE) CloseHandle(request->handle);
    if (request->wake) CloseHandle(request->wake);
    delete request;
}

static DWORD WINAPI openerThread(LPVOID parameter) {
    OpenRequest* request = static_cast<OpenRequest*>(parameter);
    HANDLE handle = openForWatching(request->path);
    if (handle != INVALID_HANDLE_VALUE && !readIdentity(request->path, request->identity)) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    request->handle = handle;
    request->done = true;
    SetEvent(request->wake);
    letGo(request);
    return 0;
}

// Starts the open of `folder`; nullptr when no thread could be had (the open
// then counts as failed and is retried like one).
static OpenRequest* beginOpen(const wchar_t* folder, HANDLE wake) {
    OpenRequest* request = new OpenRequest();
    copyBounded(request->path, folder, 1024);
    request->handle = INVALID_HANDLE_VALUE;
    request->done = false;
    request->holders = 2;
    request->wake = nullptr;
    DuplicateHandle(GetCurrentProcess(), wake, GetCurrentProcess(), &request->wake, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    HANDLE thread = CreateThread(nullptr, kSmallStack, openerThread, request,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
        request->holders = 1;
        letGo(request);
        return nullptr;
    }
    CloseHandle(thread);
    return request;
}

//--- The watch of one folder

namespace {

enum WatchPhase { WatchClosed, WatchOpening, WatchReading };

struct FolderWatch {
    WatcherState state;
    WatchPhase phase = WatchClosed;
    OpenRequest* request = nullptr;  // while opening
    HANDLE handle = INVALID_HANDLE_VALUE;
    FolderIdentity identity = {};
    OVERLAPPED overlapped = {};
    bool readPending = false;    // issued, and its completion routine has not run
    bool readCompleted = false;  // the routine ran: the result below waits to be handled
    DWORD completedError = 0;
    DWORD completedBytes = 0;
    bool lost = false;     // the access error is logged and monitoring has not resumed
    bool settled = false;  // watched, reported as failing, or given up waiting for
    ULONGLONG due = 0;     // the next look (reading) or open (closed)
    DWORD buffer[kBufferBytes / sizeof(DWORD)];
};

}  // namespace

static_assert(kBufferBytes % sizeof(DWORD) == 0, "entries are DWORD-aligned");

// Runs on the watch thread, in its alertable waits: only notes the result.
static VOID CALLBACK readDone(DWORD error, DWORD bytes, LPOVERLAPPED overlapped) {
    FolderWatch* watch = static_cast<FolderWatch*>(overlapped->hEvent);
    watch->completedError = error;
    watch->completedBytes = bytes;
    watch->readPending = false;
    watch->readCompleted = true;
}

// Issues the next read. An overflow may also be reported when the read is
// issued; twice in a row means the handle is no good.
static bool issueRead(FolderWatch& watch) {
    for (bool retried = false;; retried = true) {
        watch.overlapped = OVERLAPPED{};
        watch.overlapped.hEvent = &watch;  // free for our use with a completion routine
        if (ReadDirectoryChangesW(watch.handle, watch.buffer, kBufferBytes, TRUE, kChangeFilter,
                                  nullptr, &watch.overlapped, readDone)) {
            watch.readPending = true;
            return true;
        }
        DWORD error = GetLastError();
        if (retried || handleReadResult(watch.state, false, error, watch.buffer, 0) != ReadOverflowed) {
            return false;
        }
    }
}

// Cancels the pending read, waits until its buffer is ours again, and closes
// the folder: under Wine a fresh watch only gets the right names once no
// handle of the old one is left.
static void closeWatch(FolderWatch& watch) {
    if (watch.handle == INVALID_HANDLE_VALUE) return;
    if (watch.readPending) {
        CancelIoEx(watch.handle, &watch.overlapped);
        ULONGLONG start = GetTickCount64();
        while (watch.readPending && GetTickCount64() - start < kCancelWaitMilliseconds) SleepEx(50, TRUE);
    }
    CloseHandle(watch.handle);
    watch.handle = INVALID_HANDLE_VALUE;
    watch.readCompleted = false;
    watch.phase = WatchClosed;
}

static const wchar_t* sourceOf(const FolderWatch& watch) { return watch.state.folder->sourcePath; }

// The folder cannot be watched (now): logged once, opened again later.
static void loseFolder(FolderWatch& watch) {
    closeWatch(watch);
    watch.state.pendingRename.release();
    if (!watch.lost) {
        watch.lost = true;
        logLine(joinTexts({kFolderAccessError, sourceOf(watch)}), LogError);
    }
    watch.settled = true;  // started, if only to retry
    watch.phase = WatchClosed;
    watch.due = GetTickCount64() + kReopenMilliseconds;
}

static void openWatch(FolderWatch& watch, HANDLE wake) {
    watch.request = beginOpen(sourceOf(watch), wake);
    if (!watch.request) {
        loseFolder(watch);
        return;
    }
    watch.phase = WatchOpening;
}

// The open has ended: the watch begins, or the folder is lost.
static void takeOpened(FolderWatch& watch) {
    OpenRequest* request = watch.request;
    watch.request = nullptr;
    watch.handle = request->handle;
    watch.identity = request->identity;
    request->handle = INVALID_HANDLE_VALUE;
    letGo(request);
    watch.phase = WatchReading;
    if (watch.handle == INVALID_HANDLE_VALUE || !issueRead(watch)) {
        loseFolder(watch);
        return;
    }
    if (watch.lost) {
        watch.lost = false;
        logLine(joinTexts({kMonitoringResumedStart, sourceOf(watch), kMonitoringResumedEnd}), LogInfo);
        // What changed while the folder was away was never reported.
        noteSourceResumed(*watch.state.folder);
    }
    openSubfoldersOnce(String(sourceOf(watch)));
    watch.settled = true;  // the whole tree is watched now
    watch.due = GetTickCount64() + kFolderCheckMilliseconds;
}

// A completed read: its entries become records, and the next read is issued
// (or the watch starts afresh, or the folder is lost).
static void takeRead(FolderWatch& watch, HANDLE wake) {
    watch.readCompleted = false;
    bool succeeded = watch.completedError == ERROR_SUCCESS;
    if (handleReadResult(watch.state, succeeded, watch.completedError, watch.buffer,
                         watch.completedBytes) == ReadFailed) {
        loseFolder(watch);
        return;
    }
    if (watch.state.folderRenamed) {
        watch.state.folderRenamed = false;
        if (watch.state.wineNotifications) {
            closeWatch(watch);
            // Between the two watches nothing is reported, anywhere in the tree.
            noteChangesMayBeLost(*watch.state.folder);
            openWatch(watch, wake);
            return;
        }
    }
    if (!issueRead(watch)) loseFolder(watch);
}

// Does whatever is due for one folder; `soonest` becomes the tick of its
// next due look or open, if earlier.
static void serveWatch(FolderWatch& watch, HANDLE wake, ULONGLONG& soonest) {
    if (exitRequested) return;
    if (watch.phase == WatchOpening && watch.request->done) takeOpened(watch);
    if (watch.phase == WatchReading && watch.readCompleted) takeRead(watch, wake);
    ULONGLONG gathered = GetTickCount64() + kGatherMilliseconds;
    if (watch.phase == WatchReading && watch.due <= gathered) {
        if (stillTheSameFolder(sourceOf(watch), watch.identity)) {
            watch.due = GetTickCount64() + kFolderCheckMilliseconds;
        } else {
            loseFolder(watch);
        }
    } else if (watch.phase == WatchClosed && watch.due <= gathered) {
        openWatch(watch, wake);
    }
    if (watch.phase != WatchOpening && watch.due < soonest) soonest = watch.due;
}

static DWORD serveWatches(std::vector<FolderWatch*>& watches, size_t count, HANDLE wake) {
    ULONGLONG soonest = ~0ull;
    for (size_t i = 0; i < count; ++i) serveWatch(*watches[i], wake, soonest);
    ULONGLONG now = GetTickCount64();
    if (soonest == ~0ull) return INFINITE;
    return soonest > now ? static_cast<DWORD>(soonest - now) : 0;
}

// Sleeps until the exit, an open that ended, a completed read, or `wait`
// milliseconds. False once the shutdown has begun.
static bool sleepAlertably(HANDLE wake, DWORD wait) {
    HANDLE waits[2] = {exitEvent(), wake};
    DWORD woke = WaitForMultipleObjectsEx(wake ? 2 : 1, waits, FALSE, wait, TRUE);
    // A wait that cannot be made must not turn into a busy loop.
    if (woke == WAIT_FAILED) SleepEx(wait < kFolderCheckMilliseconds ? wait : kFolderCheckMilliseconds, TRUE);
    return !exitRequested && woke != WAIT_OBJECT_0;
}

// The start's wait for one folder's open, while the folders before it go on
// being served.
static void awaitOpen(std::vector<FolderWatch*>& watches, size_t index, HANDLE wake) {
    FolderWatch& watch = *watches[index];
    ULONGLONG start = GetTickCount64();
    while (watch.phase == WatchOpening && !watch.request->done) {
        ULONGLONG waited = GetTickCount64() - start;
        if (waited >= kOpenPatienceMilliseconds) {
            watch.settled = true;  // it may hang for long: the others go on
            return;
        }
        if (!sleepAlertably(wake, static_cast<DWORD>(kOpenPatienceMilliseconds - waited))) return;
        serveWatches(watches, index, wake);
    }
}

// The folders whose watch was in place when the start settled. Written by
// the watch thread before it sets its event, read after it.
static std::atomic<int> watchedAtStart{0};

int foldersWatchedAtStart() { return watchedAtStart; }

// Watches every folder in use until the shutdown; sets `inPlace` once every
// folder is settled.
static void runWatches(HANDLE inPlace) {
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    bool wine = runningUnderWine();
    std::vector<FolderWatch*> watches;
    for (int i = 0; i < watchedFolderCount; ++i) {
        FolderWatch* watch = new FolderWatch();
        watch->state.folder = &watchedFolders[i];
        watch->state.wineNotifications = wine;
        watches.push_back(watch);
    }
    // Folder by folder, each watched before the next one's open begins.
    for (size_t i = 0; i < watches.size() && !exitRequested; ++i) {
        openWatch(*watches[i], wake);
        awaitOpen(watches, i, wake);
        ULONGLONG ignored = ~0ull;
        serveWatch(*watches[i], wake, ignored);
    }
    int watching = 0;
    for (const FolderWatch* watch : watches) watching += watch->phase == WatchReading ? 1 : 0;
    watchedAtStart = watching;
    SetEvent(inPlace);
    while (!exitRequested) {
        DWORD wait = serveWatches(watches, watches.size(), wake);
        if (!sleepAlertably(wake, wait)) break;
    }
    for (FolderWatch* watch : watches) {
        closeWatch(*watch);
        if (watch->request) letGo(watch->request);  // the opening thread frees it
        // A read that never handed its buffer back keeps its record.
        if (!watch->readPending) delete watch;
    }
    CloseHandle(wake);
}

int watchThread(void* parameter) {
    runWatches(static_cast<HANDLE>(parameter));
    return 0;
}
