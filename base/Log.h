// The log: timestamped lines for the log list (logLine) and the status band
// (logStatus), echoed as balloon tips and queued for log.txt when those are
// on. Callable from any thread; a worker never waits for the UI thread (its
// window work is posted there). Once exitRequested is set both calls do nothing.
#pragma once

#include <windows.h>

#include "text/String.h"
#include "text/StringList.h"

enum LogKind : int { LogError = 1, LogInfo = 2 };

constexpr int kLogListId = 201;  // the main window's log list
// The log list's and status band's font: the system's message font at the
// window's DPI (created at start-up, replaced when the DPI changes).
extern HFONT logFont;
// The DPI the band below the list is sized for (UI thread).
extern int logDpi;

void logLine(const wchar_t* text, LogKind kind);
void logStatus(const wchar_t* text, LogKind kind);
inline void logLine(const String& text, LogKind kind) { logLine(text.orEmpty(), kind); }
inline void logStatus(const String& text, LogKind kind) { logStatus(text.orEmpty(), kind); }

// Modal boxes with no owner: caption "Message", or the caller's.
void showMessage(const wchar_t* text);
void showMessageCaptioned(const wchar_t* caption, const wchar_t* text);

// day/month/year--hour:minute:second, no leading zeros, two blanks, text.
String formatLogLine(const SYSTEMTIME& time, const wchar_t* text);

// Every line is also written to `output` as it is logged (quarnel.exe /stdout
// hands its standard output): UTF-16LE, CR LF after each, as in log.txt, for a
// program that started this one to read. None (null) by default; a write that
// fails ends it.
void copyLogLinesTo(HANDLE output);

// The log queue: every line logged while logToFile is set, oldest first.
StringList& logQueue();

// The last line passed to logStatus (a copy).
String statusText();
void clearStatusText();

// UI thread: the main window's handlers for what the log posts to it.
void addLogListLine(HWND window, const String& line);  // append, measure, scroll, cut back
void paintStatusBand(HWND window, HDC dc);
void repaintStatusBand(HWND window);  // invalidates the band (posted by other threads)
RECT statusBandRect(HWND window);

// The start-up's step before the log list is made: no line queued for
// log.txt, no status line, and the list's scroll extent back to its initial
// width (it grows with the widest line).
void initialiseLog();
