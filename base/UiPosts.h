// The program's window as every thread sees it: its handle, and the window
// work that other threads hand to the UI thread. Workers never wait for the
// UI thread: they post, and repeated posts merge into one.
#pragma once

#include <windows.h>

extern HWND mainWindow;  // set by the start-up sequence; what the log calls use

// Window work that other threads hand to the UI thread (posted, never sent).
constexpr UINT kPostedLogLine = WM_APP + 1;      // lParam: String* to add, owned by the handler
constexpr UINT kPostedTitle = WM_APP + 2;        // the title last asked for
constexpr UINT kPostedStatusPaint = WM_APP + 3;  // repaint the status band
constexpr UINT kPostedSyncRequest = WM_APP + 4;  // start a synchronization, or have one follow the run going
constexpr UINT kPostedMonitoringStarted = WM_APP + 5;  // every folder's pipeline runs
constexpr UINT kPostedSyncProgress = WM_APP + 6;       // a synchronization's counts changed

bool isUiThread();

// Sets the main window's title from any thread without waiting for the UI
// thread; `title` must be a text that lives for the whole run.
void setMainWindowTitle(const wchar_t* title);

// The title of work in hand ("Copying Please Wait...."): shown when the work
// begins unless it shows already, and the program's own title put back once
// no work has been in hand for a moment (at once when the UI thread itself
// worked), so that a burst of copies changes the title twice, not twice per file.
void beginBusyTitle(const wchar_t* title);
void endBusyTitle();

// UI thread: sets the title last asked for by setMainWindowTitle().
void applyPendingTitle(HWND window);

// Asks the UI thread for a synchronization (requestSynchronization runs there).
void postSyncRequest();

// Tells the UI thread that the monitoring's background start has ended.
void postMonitoringStarted();

// Tells the UI thread that a synchronization's progress changed; posts until
// the UI thread has taken one merge into it.
void postSyncProgress();
void takeSyncProgressPost();  // UI thread, as it handles the post
