/*
 * Shows or hides the main window and records the outcome in its shown flag.
 */
#include "app/MainWindowRecord.h"

// UI thread only.
MainWindow mainWindowRecord = {nullptr, nullptr, L"Quarnel", 45, 100, 705, 400, false};

void showMainWindow(bool show) {
    ShowWindow(mainWindowRecord.window, show ? SW_SHOWDEFAULT : SW_HIDE);
    mainWindowRecord.shown = show;
}
