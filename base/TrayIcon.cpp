// The notification-area icon. One record, sent whole on every change.
#include "base/TrayIcon.h"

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

// Puts the icon into the record and releases the one it replaces.
static void putIcon(int iconId) {
    iconId = iconWhenAtRest(iconId);
    HICON previous = trayRecord.hIcon;
    trayRecord.hIcon = loadSmallIcon(iconId);
    shownIcon = iconId;
    if (previous) DestroyIcon(previous);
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
    workingIconShown = false;
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    putIcon(iconId);
    sendRecord(NIM_MODIFY);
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
    if (working) {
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

String balloonTextForTests() {
    std::lock_guard<std::recursive_mutex> hold(trayGuard);
    return String(trayRecord.szInfo);
}
