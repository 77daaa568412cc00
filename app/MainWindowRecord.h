// The main window's record: its handle, class name and placement (given for
// 96 DPI), and whether it is shown. The window procedure (MainWindow.h) and
// the tray menu's Show/Hide both show and hide the window through it.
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

void showMainWindow(bool show);
