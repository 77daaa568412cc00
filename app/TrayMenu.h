// The tray icon's mouse messages and the popup menu's six commands.
#pragma once

#include <windows.h>

enum MenuCommand : WORD {
    CmdShowHide = 101,
    CmdBalloons = 102,
    CmdClose = 103,
    CmdHomepage = 104,
    CmdSimulation = 105,
    CmdSync = 106,
};

void buildPopupMenu();
void handleTrayCallback(LPARAM mouseMessage);
void handleMenuCommand(WORD commandId);
