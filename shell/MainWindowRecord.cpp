// The main window's record and the window calls that any thread may make.
// Workers never wait for the UI thread: what they need done to the window is
// posted to it (see MainWindow.h for the messages).
#include <atomic>

#include "shell/MainWindow.h"
#include "shell/ShellTexts.h"

MainWindow mainWindowRecord = {nullptr, nullptr, L"Quarnel", 45, 100, 705, 400, false};
HWND mainWindow = nullptr;
HINSTANCE appInstance = nullptr;
HFONT logFont = nullptr;

void showMainWindow(bool show) {
    ShowWindow(mainWindowRecord.window, show ? SW_SHOWDEFAULT : SW_HIDE);
    mainWindowRecord.shown = show;
}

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
