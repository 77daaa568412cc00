// The main window: class "Quarnel", a log list (control 201) and a status band
// below it. It is shown at launch for a moment, then hidden; closing or
// minimizing only hides it. Its creation runs the start-up sequence and its
// destruction the shutdown sequence (Startup.h).
#pragma once

#include <windows.h>

#include "app/MainWindowRecord.h"
#include "base/UiPosts.h"

extern HINSTANCE appInstance;

// Entry steps 1 to 4: the class and the window (whose creation runs the
// start-up sequence). Returns the window, or null.
HWND createMainWindow(HINSTANCE instance);

// The whole entry function: create, show, hide, message loop. Returns the
// quit message's exit code.
int runApplication(HINSTANCE instance);

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Whether the process runs with an elevated token.
bool runningElevated();

// Whether the entry function leaves the window shown after its first show
// (quarnel.exe /show).
extern bool keepWindowShown;
