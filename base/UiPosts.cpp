#include "base/UiPosts.h"

#include <atomic>

#include "base/BaseTexts.h"

HWND mainWindow = nullptr;

bool isUiThread() {
    HWND window = mainWindow;
    return window && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

// The title a worker asked for and the UI thread has not set yet. Written by
// any thread, taken by the UI thread; one post per change still pending.
static std::atomic<const wchar_t*> pendingTitle{nullptr};
// The title last asked for (shown, or on its way), so that asking again for
// the same title costs nothing. Any thread.
static std::atomic<const wchar_t*> askedTitle{nullptr};

// Work in hand under a busy title: how many, and when the last one ended
// (GetTickCount). Any thread.
static std::atomic<int> busyWork{0};
static std::atomic<DWORD> lastBusyEnd{0};

// How long no work must have been in hand before the program's title is put back.
static const DWORD kBusyQuietMs = 150;
static const UINT_PTR kBusyTimerId = 0x5154;  // the main window's only timer of this kind

static void showTitle(HWND window, const wchar_t* title) {
    if (isUiThread()) {
        SetWindowTextW(window, title);
    } else if (pendingTitle.exchange(title) == nullptr) {
        PostMessageW(window, kPostedTitle, 0, 0);
    }
}

void setMainWindowTitle(const wchar_t* title) {
    HWND window = mainWindow;
    if (!window) return;
    askedTitle = title;
    showTitle(window, title);
}

// UI thread, every kBusyQuietMs while a busy title shows: the program's title
// comes back once nothing has been in hand for that long. A worker that began
// meanwhile has either seen the busy title (and asked nothing) or sees the
// program's title and asks for its own again; the second look at busyWork
// tells that it began, and the window keeps the title it shows (the next
// worker to begin asks for its title again, whatever was asked last).
static void CALLBACK putBackProgramTitle(HWND window, UINT, UINT_PTR timer, DWORD) {
    if (busyWork != 0 || GetTickCount() - lastBusyEnd < kBusyQuietMs) return;
    const wchar_t* previous = askedTitle.exchange(kProgramTitle);
    if (busyWork != 0) {
        askedTitle = nullptr;
        return;
    }
    KillTimer(window, timer);
    if (previous != kProgramTitle) SetWindowTextW(window, kProgramTitle);
}

void beginBusyTitle(const wchar_t* title) {
    ++busyWork;
    HWND window = mainWindow;
    if (!window) return;
    if (askedTitle.exchange(title) != title) showTitle(window, title);
}

void endBusyTitle() {
    lastBusyEnd = GetTickCount();
    int left = --busyWork;
    HWND window = mainWindow;
    if (left == 0 && window && isUiThread()) setMainWindowTitle(kProgramTitle);
}

void applyPendingTitle(HWND window) {
    const wchar_t* title = pendingTitle.exchange(nullptr);
    if (!title) return;
    SetWindowTextW(window, title);
    if (title != kProgramTitle) SetTimer(window, kBusyTimerId, kBusyQuietMs, putBackProgramTitle);
}

void postSyncRequest() {
    HWND window = mainWindow;
    if (window) PostMessageW(window, kPostedSyncRequest, 0, 0);
}

void postMonitoringStarted() {
    HWND window = mainWindow;
    if (window) PostMessageW(window, kPostedMonitoringStarted, 0, 0);
}

// Set while a progress post waits for the UI thread.
static std::atomic<bool> progressPostPending{false};

void postSyncProgress() {
    HWND window = mainWindow;
    if (!window || progressPostPending.exchange(true)) return;
    if (!PostMessageW(window, kPostedSyncProgress, 0, 0)) progressPostPending = false;
}

void takeSyncProgressPost() { progressPostPending = false; }
