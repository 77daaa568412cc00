#include "base/UiPosts.h"

#include <atomic>

HWND mainWindow = nullptr;

bool isUiThread() {
    HWND window = mainWindow;
    return window && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

// The title a worker asked for and the UI thread has not set yet. Written by
// any thread, taken by the UI thread; one post per change still pending, so a
// burst of copies costs a few messages, not thousands.
static std::atomic<const wchar_t*> pendingTitle{nullptr};

void setMainWindowTitle(const wchar_t* title) {
    HWND window = mainWindow;
    if (!window) return;
    if (isUiThread()) {
        SetWindowTextW(window, title);
    } else if (pendingTitle.exchange(title) == nullptr) {
        PostMessageW(window, kPostedTitle, 0, 0);
    }
}

void applyPendingTitle(HWND window) {
    const wchar_t* title = pendingTitle.exchange(nullptr);
    if (title) SetWindowTextW(window, title);
}

void postSyncRequest(bool afterRun) {
    HWND window = mainWindow;
    if (window) PostMessageW(window, kPostedSyncRequest, afterRun ? 1 : 0, 0);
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
