// The entry function's work and the main window's procedure.
#include "app/MainWindow.h"

#include "app/AppTexts.h"
#include "app/MainWindowRecord.h"
#include "app/SingleInstance.h"
#include "app/StatusDisplay.h"
#include "app/Startup.h"
#include "app/TrayMenu.h"
#include "app/WindowScale.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "sync/SyncControl.h"

HINSTANCE appInstance = nullptr;
bool keepWindowShown = false;

// The shell's "TaskbarCreated" message: the notification area was rebuilt
// (Explorer restarted) and the icon must be added again; and the request of a
// second start of this installation to show the window. UI thread only.
static UINT taskbarCreated = 0;
static UINT showRequest = 0;

// The log list fills the window but for the 60 pixels (at 96 DPI) below it:
// the progress line and the status band.
static void resizeLogList(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    placeProgressLine(window);
    HWND list = GetDlgItem(window, kLogListId);
    if (!list) return;
    SetWindowPos(list, nullptr, 0, 0, client.right - 1, client.bottom - scaledForDpi(60, logDpi),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A shorter list keeps its top line, which would hide the newest lines
    // (at start-up the list is filled before its first resize).
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    if (count > 0) SendMessageW(list, LB_SETTOPINDEX, count - 1, 0);
}

// The window moved to a monitor of another DPI: the size the system suggests,
// and the font made anew for the new DPI.
static void applyDpi(HWND window, int dpi, const RECT& suggested) {
    HFONT font = createMessageFont(dpi);
    if (font) {
        HFONT previous = logFont;
        logFont = font;
        logDpi = dpi;
        SendDlgItemMessageW(window, kLogListId, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        SendDlgItemMessageW(window, kProgressLineId, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (previous) DeleteObject(previous);  // a stock font is left alone by the system
    }
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    resizeLogList(window);
    InvalidateRect(window, nullptr, TRUE);
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        mainWindowRecord.window = window;
        runStartupSequence(window);
        return 0;
    case WM_SIZE:
        resizeLogList(window);
        if (wParam == SIZE_MINIMIZED) showMainWindow(false);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        paintStatusBand(window, dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_CLOSE:
        if (closeConfirmed) {
            DestroyWindow(window);
        } else {
            showMainWindow(false);
        }
        return 0;
    case WM_DESTROY:
        runShutdownSequence();
        return 0;
    case WM_COMMAND:
        handleMenuCommand(LOWORD(wParam));
        return 0;
    case kTrayCallbackMessage:
        handleTrayCallback(lParam);
        return 0;
    case kPostedLogLine: {
        String* line = reinterpret_cast<String*>(lParam);
        if (!exitRequested) addLogListLine(window, *line);
        delete line;
        return 0;
    }
    case kPostedTitle:
        applyPendingTitle(window);
        return 0;
    case kPostedStatusPaint:
        repaintStatusBand(window);
        return 0;
    case kPostedSyncRequest:
        if (!exitRequested) requestSynchronization();
        return 0;
    case kPostedMonitoringStarted:
        finishStartup();
        return 0;
    case kPostedSyncProgress:
        showSyncProgress(window);
        return 0;
    case WM_DPICHANGED:
        applyDpi(window, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CTLCOLORSTATIC:  // the progress line on the window's white
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    default:
        if (taskbarCreated && message == taskbarCreated) {
            readdTrayIcon();
            return 0;
        }
        if (showRequest && message == showRequest) {
            showMainWindow(true);
            SetForegroundWindow(window);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND createMainWindow(HINSTANCE instance) {
    appInstance = instance;
    HICON icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IconNormal), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hIconSm = icon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = mainWindowRecord.className;
    RegisterClassExW(&windowClass);  // a failure shows in the window creation
    taskbarCreated = RegisterWindowMessageW(kTaskbarCreatedMessage);
    showRequest = showWindowRequest();

    // The placement is given for 96 DPI.
    int dpi = systemDpi();
    HWND window = CreateWindowExW(0, mainWindowRecord.className, kProgramTitle,
                                  WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                                  scaledForDpi(mainWindowRecord.left, dpi), scaledForDpi(mainWindowRecord.top, dpi),
                                  scaledForDpi(mainWindowRecord.width, dpi),
                                  scaledForDpi(mainWindowRecord.height, dpi), nullptr, nullptr, instance, nullptr);
    // An elevated program would not hear a restarted Explorer (which runs
    // unelevated) announce its new notification area.
    if (window && runningElevated()) {
        ChangeWindowMessageFilterEx(window, taskbarCreated, MSGFLT_ALLOW, nullptr);
    }
    return window;
}

bool runningElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                    elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated;
}

int runApplication(HINSTANCE instance) {
    HWND window = createMainWindow(instance);
    if (window) {
        ShowWindow(window, SW_SHOWNORMAL);
        mainWindowRecord.shown = true;
        mainWindowRecord.deviceContext = GetWindowDC(window);
        if (!keepWindowShown) showMainWindow(false);
    }
    MSG message = {};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        Sleep(1);
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (window) DestroyWindow(window);
    return static_cast<int>(message.wParam);
}
