// The tray icon's clicks and the popup menu's commands, on the UI thread.
#include "app/TrayMenu.h"

#include <shellapi.h>

#include "base/Log.h"
#include "app/AppTexts.h"
#include "app/MainWindowRecord.h"
#include "app/MenuTexts.h"
#include "base/HeldDeletions.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "base/UiPosts.h"
#include "sync/SyncControl.h"
#include "text/Text.h"

WorkerThread* applyHeldRecord = nullptr;

// Built once at start-up and kept for the whole run; UI thread only.
static HMENU popupMenu = nullptr;

static bool deletionsHeld() { return heldItemCount() > 0; }

// The menu's items in their order, each with what it does: an item is one row.
struct MenuItem {
    WORD id;
    const wchar_t* text;
    const wchar_t* failure;  // shown when the item cannot be added
    bool (*shown)();         // none: always there
    void (*command)();
};

static void toggleMainWindow();
static void switchBalloons();
static void closeProgram();
static void openHomepage();
static void switchSimulation();
static void startOrStopSync();
static void applyHeld();
static void discardHeld();

static const MenuItem kMenuItems[] = {
    {CmdShowHide, kMenuShowHide, kMenuShowHideError, nullptr, toggleMainWindow},
    {CmdSimulation, kMenuSimulation, kMenuSimulationError, nullptr, switchSimulation},
    {CmdBalloons, kMenuBalloons, kMenuBalloonsError, nullptr, switchBalloons},
    {CmdSync, kMenuSync, kMenuSyncError, nullptr, startOrStopSync},
    {CmdApplyHeld, kMenuApplyHeld, kMenuApplyHeldError, deletionsHeld, applyHeld},
    {CmdDiscardHeld, kMenuDiscardHeld, kMenuDiscardHeldError, deletionsHeld, discardHeld},
    {CmdHomepage, kMenuHomepage, kMenuHomepageError, nullptr, openHomepage},
    {CmdClose, kMenuClose, kMenuCloseError, nullptr, closeProgram},
};

static bool itemWanted(const MenuItem& item) { return !item.shown || item.shown(); }

static void appendItems() {
    for (const MenuItem& item : kMenuItems) {
        if (!itemWanted(item)) continue;
        if (!AppendMenuW(popupMenu, MF_STRING, item.id, item.text)) showMessage(item.failure);
    }
}

void buildPopupMenu() {
    popupMenu = CreatePopupMenu();
    if (!popupMenu) {
        showMessage(kMenuCreateError);
        return;
    }
    appendItems();
}

// The items shown depend on the state: when that has changed since the
// menu was last opened, its items are made again.
static void refreshPopupMenu() {
    bool changed = false;
    for (const MenuItem& item : kMenuItems) {
        bool present = GetMenuState(popupMenu, item.id, MF_BYCOMMAND) != static_cast<UINT>(-1);
        changed = changed || present != itemWanted(item);
    }
    if (!changed) return;
    while (GetMenuItemCount(popupMenu) > 0) DeleteMenu(popupMenu, 0, MF_BYPOSITION);
    appendItems();
}

static void toggleMainWindow() { showMainWindow(!mainWindowRecord.shown); }

static void openPopupMenu() {
    if (!popupMenu) return;
    refreshPopupMenu();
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
    // As the shell expects: on the button's release (the press would let the
    // release land on the menu), or the menu key.
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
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
    } else if (applyingHeldDeletions()) {
        showMessage(kSyncRefusedWhileApplying);
    } else if (confirmed(kConfirmStartSync)) {
        if (startSynchronization()) logStatus(kSyncStarting, LogInfo);
    }
}

// Asks, then deletes (or archives) what is held, on a worker of its own. A
// synchronization and the apply exclude each other: refused while one goes
// (also one that started while the question was open).
static void applyHeld() {
    uint64_t count = heldItemCount();
    if (count == 0 || applyingHeldDeletions()) return;
    if (synchronizationGoing()) {
        showMessage(kApplyRefusedDuringSync);
        return;
    }
    if (simulation) {
        showMessage(kApplyRefusedInSimulation);
        return;
    }
    String countText(std::to_wstring(static_cast<unsigned long long>(count)).c_str());
    if (!confirmed(joinTexts({kConfirmApplyBefore, countText.orEmpty(), kConfirmApplyAfter}).orEmpty())) return;
    switch (startApplyingHeldDeletions(applyHeldRecord)) {
    case ApplyStarted:
        logStatus(kApplyingHeld, LogInfo);
        break;
    case ApplyRefusedDuringRun:
        showMessage(kApplyRefusedDuringSync);
        break;
    default:
        break;
    }
}

// Keeps the target as it is; nothing to ask, nothing is lost.
static void discardHeld() {
    if (heldItemCount() > 0) discardHeldDeletions();
}

static void switchBalloons() { balloonTips = !balloonTips; }

// The start-up sequence opened this thread's COM apartment for it.
static void openHomepage() { ShellExecuteW(nullptr, L"open", kHomepageAddress, nullptr, nullptr, SW_SHOWNORMAL); }

void handleMenuCommand(WORD commandId) {
    for (const MenuItem& item : kMenuItems) {
        if (item.id == commandId) {
            item.command();
            return;
        }
    }
}
