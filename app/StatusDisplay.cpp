/*
 * Turns the state flags, the settings and the progress record into two displays: a static text
 * control in the window and the tray icon's tooltip. The text functions work on a progress record
 * passed in, so the window and the tray can each use them on their own reading of it. The control
 * must exist before it can be placed or filled, and creating it also registers the tooltip's
 * composer. After that, each progress update sets the control's text and asks the tray to refresh
 * its tip.
 */
#include "app/StatusDisplay.h"

#include <cwchar>

#include "app/AppTexts.h"
#include "app/WindowScale.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "base/UiPosts.h"
#include "config/Settings.h"
#include "text/Text.h"

//--- texts

String groupedNumber(uint64_t value) {
    wchar_t digits[32];
    swprintf(digits, 32, L"%llu", static_cast<unsigned long long>(value));
    size_t count = wcslen(digits);
    String text;
    for (size_t i = 0; i < count; ++i) {
        // A comma goes in where the digits still to come are a multiple of three: for 12345 that
        // is before i = 2, with three left. The i > 0 test keeps 123456 from starting with a
        // comma.
        if (i > 0 && (count - i) % 3 == 0) text.appendChar(L',');
        text.appendChar(digits[i]);
    }
    return text;
}

String durationText(DWORD milliseconds) {
    wchar_t text[48];
    DWORD seconds = milliseconds / 1000;
    if (seconds < 60) {
        // The tenths are cut, not rounded, so 59999 ms gives "59.9 s" and never "60.0 s".
        swprintf(text, 48, L"%lu.%lu s", seconds, (milliseconds % 1000) / 100);
    } else if (seconds < 3600) {
        swprintf(text, 48, L"%lu min %lu s", seconds / 60, seconds % 60);
    } else {
        swprintf(text, 48, L"%lu h %02lu min", seconds / 3600, (seconds % 3600) / 60);
    }
    return String(text);
}

static String countsText(const SyncProgress& progress) {
    String text = groupedNumber(progress.checked);
    text.append(kProgressChecked);
    text.append(groupedNumber(progress.copied));
    text.append(kProgressCopied);
    text.append(groupedNumber(progress.updated));
    text.append(kProgressUpdated);
    text.append(groupedNumber(progress.deleted));
    text.append(kProgressDeleted);
    return text;
}

String progressLineText(const SyncProgress& progress) {
    // Before the first run the text is empty, which leaves the control blank.
    if (!progress.started) return String();
    String line;
    if (progress.running) {
        line.append(kProgressSynchronizing);
        line.append(progress.folder);
        line.append(kProgressFolderEnd);
        line.append(countsText(progress));
    } else {
        line.append(countsText(progress));
        line.append(kProgressTook);
        line.append(durationText(progress.elapsedMilliseconds));
    }
    return line;
}

// `text` + `path`, the path shortened in its middle ("...") to fit in
// `limit` characters.
static String withPathWithin(String text, const String& path, uint32_t limit) {
    const String& whole = path;
    if (text.length() + whole.length() <= limit) {
        text.append(whole);
        return text;
    }
    // The 3 is the length of the "...". With a limit of 127 and 30 characters of text, room is 94:
    // 31 from the path's start and 63 from its end. Without room the dots are still added, so the
    // result can exceed the limit and the caller has to cut it.
    uint32_t room = limit > text.length() + 3 ? limit - text.length() - 3 : 0;
    uint32_t head = room / 3;
    uint32_t tail = room - head;
    text.append(String(whole.orEmpty(), head));
    text.append(L"...");
    text.append(String(whole.orEmpty() + whole.length() - tail, tail));
    return text;
}

String trayTipText(int iconId, const SyncProgress& progress, size_t capacity) {
    // Capacity counts the terminating null; the limit does not.
    uint32_t limit = capacity > 0 ? static_cast<uint32_t>(capacity - 1) : 0;
    String tip(kTipProgram);
    switch (iconId) {
    case IconSimulation:
        tip.append(kTipSimulation);
        break;
    case IconTargetMissing:  // also shown while deletions wait for the user
        // A missing target takes precedence when deletions wait as well.
        tip.append(deletionsWaiting && !targetMissing ? kTipDeletionsHeld : kTipTargetMissing);
        break;
    case IconSynchronizing:
        tip.append(kTipSynchronizing);
        tip.append(groupedNumber(progress.checked));
        tip.append(kTipFilesChecked);
        break;
    default: {
        uint32_t folders = settings.sourceFolders.count();
        if (folders == 0) {
            tip.append(kTipNoSourceFolder);
            break;
        }
        tip.append(kTipMirroring);
        tip.append(uintToText(folders));
        tip.append(folders == 1 ? kTipOneFolderTo : kTipFoldersTo);
        tip = withPathWithin(tip, settings.targetFolder, limit);
        break;
    }
    }
    // The last guard for every case: only the mirroring text is fitted to the limit before this.
    return tip.length() <= limit ? tip : String(tip.orEmpty(), limit);
}

//--- the window and the tray

// Called by the tray with its record held, from any thread.
static void composeTrayTip(int iconId, wchar_t* tip, size_t capacity) {
    String text = trayTipText(iconId, syncProgress(), capacity);
    copyBounded(tip, text.orEmpty(), static_cast<uint32_t>(capacity - 1));
}

static RECT progressLineRect(HWND window) {
    RECT client = {0, 0, 0, 0};
    GetClientRect(window, &client);
    RECT band = statusBandRect(window);
    // Ends where the status band begins and starts 60 pixels (at 96 DPI) above the client area's
    // bottom, so 90 at 144 DPI.
    RECT line = {band.left, client.bottom - scaledForDpi(60, logDpi), client.right, band.top};
    return line;
}

void createProgressLine(HWND window) {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    // Created without a size; placeProgressLine gives it one below. SS_NOPREFIX keeps an ampersand
    // in a folder name visible, and SS_ENDELLIPSIS shortens a line too long for the window.
    HWND line = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
                                0, 0, 0, 0, window,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressLineId)), instance,
                                nullptr);
    SendMessageW(line, WM_SETFONT, reinterpret_cast<WPARAM>(logFont), FALSE);
    placeProgressLine(window);
    setTrayTipSource(composeTrayTip);
}

void placeProgressLine(HWND window) {
    HWND line = GetDlgItem(window, kProgressLineId);
    // A call that comes before the control exists does nothing.
    if (!line) return;
    RECT place = progressLineRect(window);
    SetWindowPos(line, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void showSyncProgress(HWND window) {
    takeSyncProgressPost();
    SetDlgItemTextW(window, kProgressLineId, progressLineText(syncProgress()).orEmpty());
    refreshTrayTip();
}
