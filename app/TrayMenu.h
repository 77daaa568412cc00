// The tray icon's mouse messages and the popup menu's commands: six always,
// two more while deletions are held.
#pragma once

#include <windows.h>

#include "base/WorkerThread.h"

enum MenuCommand : WORD {
    CmdShowHide = 101,
    CmdBalloons = 102,
    CmdClose = 103,
    CmdHomepage = 104,
    CmdSimulation = 105,
    CmdSync = 106,
    CmdApplyHeld = 107,
    CmdDiscardHeld = 108,
};

// The worker of "Apply held deletions", created by the start-up sequence.
extern WorkerThread* applyHeldRecord;

void buildPopupMenu();
void handleTrayCallback(LPARAM mouseMessage);
void handleMenuCommand(WORD commandId);
