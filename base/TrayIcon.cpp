// The notification-area icon. One record, sent whole on every change.
#include "base/TrayIcon.h"

#include <cwchar>
#include <mutex>

#include "base/BaseTexts.h"
#include "base/StateFlags.h"
#include "text/Text.h"

// The tray record and what is known about it. Written by the UI thread (add,
// remove, menu), the tray-icon thread, every logging thread (balloon text) and
// the processors and the synchronization (icon changes); trayGuard keeps each
// writer's record whole while it is changed and sent.
static std::recursive_mutex trayGuard;
static NOTIFYICONDATAW trayRecord;
static bool recordReady = false;  // the record was built and NIM_ADD sent
static int shownIcon = 0;
static TrayTipSource tipSource = nullptr;

// Balloon texts: the log uses at most 199 characters of the field.
static const uint32_t kWholeBalloonLength = 198;
static const uint32_t kCutBalloonLength = 196;

static HICON loadSmallIcon(int iconId) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId),
                                         IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                         GetSystemMetrics(SM_CYSMICON), 0));
}

// While deletions wait for the user the icon shows the target's state, grey,
// where it would show the normal blue.
static int iconWhenAtRest(int iconId) {
    return iconId == IconNormal && deletionsWaiting ? IconTargetMissing : iconId;
}

// The tooltip for the icon shown, from the program's source of tips; true
// when it changed.
static bool composeTip() {
    if (!tipSource) return false;
    wchar_t tip[ARRAYSIZE(trayRecord.szTip)] = {};
    tipSource(shownIcon, tip, ARRAYSIZE(tip));
    tip[ARRAYSIZE(tip) - 1] = 0;
    if (wcscmp(tip, trayRecord.szTip) == 0) return false;
    wcscpy(trayRecord.szTip, tip);
    return true;
}

// Puts the icon into the record, with its tooltip, and releases the icon it
// replaces.
static void putIcon(int iconId) {
    iconId = iconWhenAtRest(iconId);
    HICON previous = trayRecord.hIcon;
    trayRecord.hIcon = loadSmallIcon(iconId);
    shownIcon = iconId;
    if (previous) DestroyIcon(previous);
    composeTip();
}

static void sendRecord(DWORD message) {
    if (recordReady) Shell_NotifyIconW(message, &trayRecord);
}

void addTrayIcon(HWND window) {
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    if (trayRecord.hIcon) DestroyIcon(trayRecord.hIcon);
    ZeroMemory(&trayRecord, sizeof trayRecord);
    // The record up to and including dwInfoFlags: no GUID, no balloon icon.
    trayRecord.cbSize = NOTIFYICONDATAW_V2_SIZE;
    trayRecord.hWnd = window;
    trayRecord.uID = kTrayIconUid;
    trayRecord.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
    trayRecord.uCallbackMessage = kTrayCallbackMessage;
    putIcon(IconNormal);
    trayRecord.uTimeout = 3;
    copyBounded(trayRecord.szInfoTitle, kBalloonTitle, 63);
    trayRecord.dwInfoFlags = NIIF_INFO;
    recordReady = true;
    sendRecord(NIM_ADD);
}

void removeTrayIcon() {
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    sendRecord(NIM_DELETE);
    recordReady = false;
}

void readdTrayIcon() {
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    trayRecord.szInfo[0] = 0;
    sendRecord(NIM_ADD);
}

void setTrayIcon(int iconId) {
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    // Cleared with the record held: cleared before, a tray-icon sample taken
    // while this call waits would show the working icon and set the flag
    // again, and its next sample would replace this icon with the blue one.
    workingIconShown = false;
    putIcon(iconId);
    sendRecord(NIM_MODIFY);
}

void setTrayTipSource(TrayTipSource source) {
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    tipSource = source;
}

void refreshTrayTip() {
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    if (!composeTip() || !recordReady) return;
    // The tip alone: with the balloon's flag the shell would show the last
    // balloon again at every update.
    UINT flags = trayRecord.uFlags;
    trayRecord.uFlags = NIF_TIP;
    Shell_NotifyIconW(NIM_MODIFY, &trayRecord);
    trayRecord.uFlags = flags;
}

String trayTip() {
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    return String(trayRecord.szTip);
}

void showBalloon(const wchar_t* line) {
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    if (!recordReady) return;
    String text(line);
    if (text.length() <= kWholeBalloonLength) {
        copyBounded(trayRecord.szInfo, text.orEmpty(), kWholeBalloonLength);
    } else {
        String cut(text.text(), kCutBalloonLength);
        cut.append(L"...");
        copyBounded(trayRecord.szInfo, cut.orEmpty(), kWholeBalloonLength + 1);
    }
    sendRecord(NIM_MODIFY);
}

void trayIconStep() {
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    // Empty the balloon so that the icon updates below do not show it again.
    trayRecord.szInfo[0] = 0;
    if (working > 0) {
        if (!workingIconShown) {
            workingIconShown = true;
            putIcon(IconWorking);
            sendRecord(NIM_MODIFY);
        }
    } else if (workingIconShown) {
        workingIconShown = false;
        putIcon(IconNormal);
        sendRecord(NIM_MODIFY);
    }
}

int trayIconThread(void*) {
    while (!waitForExit(2000)) trayIconStep();
    return 0;
}

int shownTrayIconId() {
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    return shownIcon;
}

bool trayIconAdded() {
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    return recordReady;
}

String balloonText() {
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    return String(trayRecord.szInfo);
}
