// The main window at the DPI of its monitor: sizes are given for 96 DPI and
// scaled to the window's DPI, and the log list, the progress line and the
// status band use the system's message font at that DPI.
#pragma once

#include <windows.h>

constexpr int kBaseDpi = 96;

int systemDpi();
// The window's own DPI where the system tells it (Windows 10 1607 and later),
// else the system's.
int windowDpi(HWND window);
inline int scaledForDpi(int pixels, int dpi) { return MulDiv(pixels, dpi, kBaseDpi); }

// The system's message font (SPI_GETNONCLIENTMETRICS) at `dpi`. Null when the
// metrics cannot be read.
HFONT createMessageFont(int dpi);
