// The log and its outlets: the log list, the status band, the balloon and the
// log queue. Any thread logs; the window work is done on the UI thread, to
// which other threads post it, so a worker never waits for the UI thread.
#include "base/Log.h"

#include <atomic>
#include <mutex>

#include "base/BaseTexts.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "base/UiPosts.h"
#include "text/Text.h"

HFONT logFont = nullptr;
int logDpi = 96;

// The status band: the lowest 30 pixels of the client area at 96 DPI.
static const int kStatusBandHeight = 30;
static const int kStatusBandLeft = 10;

// The last status line: written by every logging thread, read by the UI
// thread's painting; guarded by statusGuard.
static std::mutex statusGuard;
static String statusLine;

// Set while a repaint of the status band is posted and not yet done, so that a
// burst of status lines posts one repaint, not one per line.
static std::atomic<bool> statusPaintPending{false};

// Widest line of the log list so far, in pixels; UI thread only.
static const uint32_t kInitialWidestLine = 795;
static uint32_t widestLine = kInitialWidestLine;

// The log list keeps at most this index before it is cut back to its newest line.
static const LRESULT kLastKeptIndex = 300;

// Where every line is also written, or null; guarded by lineCopyGuard, which
// keeps each line whole and the lines in their order. Any thread.
static std::mutex lineCopyGuard;
static HANDLE lineCopy = nullptr;
static std::atomic<bool> copyingLines{false};

void copyLogLinesTo(HANDLE output) {
    std::lock_guard<std::mutex> hold(lineCopyGuard);
    lineCopy = output;
    copyingLines = output != nullptr;
}

static void copyLine(const String& line) {
    if (!copyingLines) return;
    std::lock_guard<std::mutex> hold(lineCopyGuard);
    if (!lineCopy) return;
    DWORD written = 0;
    if (!WriteFile(lineCopy, line.orEmpty(), line.length() * sizeof(wchar_t), &written, nullptr) ||
        !WriteFile(lineCopy, L"\r\n", 2 * sizeof(wchar_t), &written, nullptr)) {
        lineCopy = nullptr;  // nobody reads them any more
        copyingLines = false;
    }
}

StringList& logQueue() {
    static StringList queue;
    return queue;
}

// The digits of a number, without leading zeros; returns how many.
static uint32_t putNumber(wchar_t* out, uint32_t value) {
    wchar_t digits[10];
    uint32_t count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value);
    for (uint32_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

// The time stamp is put together in place: the delete synchronization writes
// a status line for every item of the target, 100,000 of them and more.
String formatLogLine(const SYSTEMTIME& time, const wchar_t* text) {
    wchar_t stamp[40];
    uint32_t n = putNumber(stamp, time.wDay);
    stamp[n++] = L'/';
    n += putNumber(stamp + n, time.wMonth);
    stamp[n++] = L'/';
    n += putNumber(stamp + n, time.wYear);
    stamp[n++] = L'-';
    stamp[n++] = L'-';
    n += putNumber(stamp + n, time.wHour);
    stamp[n++] = L':';
    n += putNumber(stamp + n, time.wMinute);
    stamp[n++] = L':';
    n += putNumber(stamp + n, time.wSecond);
    stamp[n++] = L' ';
    stamp[n++] = L' ';
    String line(stamp, n);
    line.append(text);
    return line;
}

// Steps shared by both calls: the line, the balloon, the queue.
static String startLine(const wchar_t* text) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    String line = formatLogLine(now, text);
    copyLine(line);
    if (balloonTips) showBalloon(line.orEmpty());
    if (logToFile) logQueue().append(line);
    return line;
}

void logLine(const wchar_t* text, LogKind) {
    if (exitRequested) return;
    String line = startLine(text);
    HWND window = mainWindow;
    if (!window) return;
    if (isUiThread()) {
        addLogListLine(window, line);
        return;
    }
    String* posted = new String(std::move(line));
    if (!PostMessageW(window, kPostedLogLine, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

void logStatus(const wchar_t* text, LogKind) {
    if (exitRequested) return;
    String line = startLine(text);
    {
        std::lock_guard<std::mutex> hold(statusGuard);
        statusLine = std::move(line);
    }
    HWND window = mainWindow;
    if (!window) return;
    if (isUiThread()) {
        RECT band = statusBandRect(window);
        InvalidateRect(window, &band, FALSE);
    } else if (!statusPaintPending.exchange(true)) {
        if (!PostMessageW(window, kPostedStatusPaint, 0, 0)) statusPaintPending = false;
    }
}

String statusText() {
    std::lock_guard<std::mutex> hold(statusGuard);
    return statusLine;
}

void clearStatusText() {
    std::lock_guard<std::mutex> hold(statusGuard);
    statusLine.release();
}

void showMessage(const wchar_t* text) { showMessageCaptioned(kMessageCaption, text); }

void showMessageCaptioned(const wchar_t* caption, const wchar_t* text) {
    MessageBoxW(nullptr, text, caption, MB_OK);
}

static SIZE measureLine(HWND list, const String& line) {
    SIZE size = {0, 0};
    HDC dc = GetDC(list);
    if (!dc) return size;
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    GetTextExtentPoint32W(dc, line.orEmpty(), static_cast<int>(line.length()), &size);
    if (previous) SelectObject(dc, previous);
    ReleaseDC(list, dc);
    return size;
}

void addLogListLine(HWND window, const String& line) {
    LRESULT index = SendDlgItemMessageW(window, kLogListId, LB_ADDSTRING, 0,
                                        reinterpret_cast<LPARAM>(line.orEmpty()));
    HWND list = GetDlgItem(window, kLogListId);
    if (!list || index < 0) return;
    SIZE size = measureLine(list, line);
    if (size.cx > 0 && static_cast<uint32_t>(size.cx) > widestLine) {
        widestLine = static_cast<uint32_t>(size.cx);
        SendDlgItemMessageW(window, kLogListId, LB_SETHORIZONTALEXTENT, widestLine, 0);
    }
    SendDlgItemMessageW(window, kLogListId, LB_SETTOPINDEX, index, 0);
    if (index > kLastKeptIndex) {
        // The whole backlog goes at once: only the new line stays.
        for (LRESULT i = 0; i < index; ++i) SendDlgItemMessageW(window, kLogListId, LB_DELETESTRING, 0, 0);
    }
    // Painted now: while a synchronization posts its status lines, a posted
    // message is nearly always waiting, and the list's paint would wait
    // behind them (it showed a scrolled-in line as a copy of the one above).
    UpdateWindow(list);
}

RECT statusBandRect(HWND window) {
    RECT client = {0, 0, 0, 0};
    GetClientRect(window, &client);
    RECT band = {MulDiv(kStatusBandLeft, logDpi, 96), client.bottom - MulDiv(kStatusBandHeight, logDpi, 96),
                 client.right, client.bottom};
    return band;
}

void repaintStatusBand(HWND window) {
    statusPaintPending = false;
    RECT band = statusBandRect(window);
    InvalidateRect(window, &band, FALSE);
}

void paintStatusBand(HWND window, HDC dc) {
    RECT band = statusBandRect(window);
    FillRect(dc, &band, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ previous = logFont ? SelectObject(dc, logFont) : nullptr;
    String text = statusText();
    DrawTextW(dc, text.orEmpty(), -1, &band, DT_WORDBREAK);
    if (previous) SelectObject(dc, previous);
}

void initialiseLog() {
    logQueue().clear();
    clearStatusText();
    widestLine = kInitialWidestLine;
}
