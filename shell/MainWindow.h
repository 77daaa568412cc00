// The main window: class "Quarnel", a log list (control 201) and a status band
// below it. It is shown at launch for a moment, then hidden; closing or
// minimizing only hides it. Its creation runs the start-up sequence and its
// destruction the shutdown sequence (Startup.h).
#pragma once

#include <windows.h>

struct MainWindow {
    HWND window;
    HDC deviceContext;
    wchar_t className[41];
    int left, top, width, height;
    bool shown;
};

extern MainWindow mainWindowRecord;
extern HWND mainWindow;        // set by start-up step 10; what the log calls use
extern HINSTANCE appInstance;
extern HFONT logFont;          // the log list's font (10-point Times New Roman)

constexpr int kLogListId = 201;
constexpr UINT kTrayCallbackMessage = 3001;
// Window work that other threads hand to the UI thread (posted, never sent).
constexpr UINT kPostedLogLine = WM_APP + 1;      // lParam: String* to add, owned by the handler
constexpr UINT kPostedTitle = WM_APP + 2;        // lParam: static title text
constexpr UINT kPostedStatusPaint = WM_APP + 3;  // repaint the status band
constexpr UINT kPostedSyncRequest = WM_APP + 4;  // start a synchronization (start protocol)

void showMainWindow(bool show);

// Entry steps 1 to 4: the class and the window (whose creation runs the
// start-up sequence). Returns the window, or null.
HWND createMainWindow(HINSTANCE instance);

// The whole entry function: create, show, hide, message loop. Returns the
// quit message's exit code.
int runApplication(HINSTANCE instance);

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Sets the main window's title from any thread without waiting for the UI
// thread; `title` must be a text that lives for the whole run.
void setMainWindowTitle(const wchar_t* title);

bool isUiThread();

// UI thread: sets the title last asked for by setMainWindowTitle().
void applyPendingTitle(HWND window);

// Whether the entry function leaves the window shown after its first show
// (quarnel.exe /show).
extern bool keepWindowShown;
