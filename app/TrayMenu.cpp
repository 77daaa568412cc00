// The tray icon's clicks and the popup menu's commands, on the UI thread.
#include "app/TrayMenu.h"

#include <shellapi.h>

#include "base/Log.h"
#include "app/AppTexts.h"
#include "app/MainWindow.h"
#include "app/MenuTexts.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "sync/SyncControl.h"

// Built once at start-up and kept for the whole run; UI thread only.
static HMENU popupMenu = nullptr;

struct MenuItem {
    WORD id;
    const wchar_t* text;
    const wchar_t* failure;
};

static const MenuItem kMenuItems[] = {
    {CmdShowHide, kMenuShowHide, kMenuShowHideError},
    {CmdSimulation, kMenuSimulation, kMenuSimulationError},
    {CmdBalloons, kMenuBalloons, kMenuBalloonsError},
    {CmdSync, kMenuSync, kMenuSyncError},
    {CmdHomepage, kMenuHomepage, kMenuHomepageError},
    {CmdClose, kMenuClose, kMenuCloseError},
};

void buildPopupMenu() {
    popupMenu = CreatePopupMenu();
    if (!popupMenu) {
        showMessage(kMenuCreateError);
        return;
    }
    for (const MenuItem& item : kMenuItems) {
        if (!AppendMenuW(popupMenu, MF_STRING, item.id, item.text)) showMessage(item.failure);
    }
}

static void toggleMainWindow() { showMainWindow(!mainWindowRecord.shown); }

static void openPopupMenu() {
    if (!popupMenu) return;
    POINT cursor = {};
    GetCursorPos(&cursor);
    // Without this the menu would stay open when the user clicks elsewhere.
    SetForegroundWindow(mainWindow);
    TrackPopupMenu(popupMenu, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, mainWindow, nullptr);
    PostMessageW(mainWindow, WM_NULL, 0, 0);
}

void handleTrayCallback(LPARAM mouseMessage) {
    switch (mouseMessage) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        toggleMainWindow();
        break;
    case WM_RBUTTONDOWN:
        openPopupMenu();
        break;
    default:
        break;
    }
}

static bool confirmed(const wchar_t* question) {
    return MessageBoxW(mainWindow, question, kConfirmCaption, MB_OKCANCEL) == IDOK;
}

static void closeProgram() {
    if (!confirmed(kConfirmClose)) return;
    closeConfirmed = true;
    DestroyWindow(mainWindow);
}

static void switchSimulation() {
    if (syncRequested) {
        showMessage(kSimulationRefusedDuringSync);
        return;
    }
    if (!simulation) {
        simulation = true;
        setTrayIcon(IconSimulation);
    } else {
        simulation = false;
        setTrayIcon(IconNormal);
    }
}

// Stop while the run's thread lives (also while it winds down), else start.
static void startOrStopSync() {
    if (syncRecord && syncRecord->running) {
        if (!confirmed(kConfirmStopSync)) return;
        syncRequested = false;
        logStatus(kSyncStopping, LogInfo);
    } else if (simulation) {
        showMessage(kSyncRefusedInSimulation);
    } else if (confirmed(kConfirmStartSync)) {
        if (startSynchronization()) logStatus(kSyncStarting, LogInfo);
    }
}

void handleMenuCommand(WORD commandId) {
    switch (commandId) {
    case CmdShowHide:
        toggleMainWindow();
        break;
    case CmdBalloons:
        balloonTips = !balloonTips;
        break;
    case CmdClose:
        closeProgram();
        break;
    case CmdHomepage:
        ShellExecuteW(nullptr, L"open", kHomepageAddress, nullptr, nullptr, SW_SHOWNORMAL);
        break;
    case CmdSimulation:
        switchSimulation();
        break;
    case CmdSync:
        startOrStopSync();
        break;
    default:
        break;
    }
}
