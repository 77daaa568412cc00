// The notification-area icon: its record, its five colours and the tray-icon
// thread that shows the working icon while a processor is busy.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include "text/String.h"

enum TrayIconId : int {
    IconNormal = 201,         // blue
    IconWorking = 202,        // magenta
    IconSimulation = 203,     // cyan
    IconTargetMissing = 204,  // grey: also while held deletions wait
    IconSynchronizing = 205,  // green
};

constexpr UINT kTrayIconUid = 3000;
constexpr UINT kTrayCallbackMessage = 3001;  // the icon's mouse messages to the main window

// Start-up: fill the record for `window` with icon 201 and add the icon.
void addTrayIcon(HWND window);
void removeTrayIcon();
void readdTrayIcon();  // after the shell restarted ("TaskbarCreated")

// Every icon change of the program but the tray-icon thread's own.
void setTrayIcon(int iconId);

// The tooltip follows the icon: at every icon change it is composed by the
// source the program sets (called with the tray record held, on any thread;
// `capacity` counts the terminator). Empty while no source is set.
typedef void (*TrayTipSource)(int iconId, wchar_t* tip, size_t capacity);
void setTrayTipSource(TrayTipSource source);
// Composes the tip again for the icon shown (the state behind it changed)
// and sends it when it changed.
void refreshTrayTip();

// The log's balloon: the line (cut to 196 characters and "..." from 199 on)
// shown with the current icon.
void showBalloon(const wchar_t* line);

int trayIconThread(void* parameter);
void trayIconStep();  // one 2-second sample of the thread, without the sleep

// What the record now holds. The shell gives none of it back, so this is
// where the tests see what the program sent it.
int shownTrayIconId();  // the icon (0 before the first)
bool trayIconAdded();
String trayTip();
String balloonText();   // empty once the tray-icon thread's sample has emptied it
