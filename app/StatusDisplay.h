// What the window and the tray say about the program's state beyond the log:
// the progress line above the status band (control 202: how far a
// synchronization is, then its totals and the time it took) and the tray
// icon's tooltip (the program and its state), both fed from the state
// flags, the configuration and the synchronization's progress record.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

#include "sync/SyncProgress.h"
#include "text/String.h"

constexpr int kProgressLineId = 202;

// Start-up: the progress line (empty until the first run), and the tooltip's
// source for the tray icon.
void createProgressLine(HWND window);
void placeProgressLine(HWND window);  // after a size or DPI change

// UI thread, on kPostedSyncProgress: the line and the tooltip brought up to date.
void showSyncProgress(HWND window);

// The texts, from a copy of the progress record.
String progressLineText(const SyncProgress& progress);
// The tooltip for the icon shown; at most `capacity` - 1 characters.
String trayTipText(int iconId, const SyncProgress& progress, size_t capacity);

// 12345 as "12,345".
String groupedNumber(uint64_t value);
// 4200 ms as "4.2 s", 192000 as "3 min 12 s", 7500000 as "2 h 05 min".
String durationText(DWORD milliseconds);
