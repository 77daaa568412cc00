// What the demo runner and its log hook share: the runner's window that
// receives what the hook sees in the program, and the hook's names.
#pragma once

#include <windows.h>

// A hidden top-level window of demo_runner.exe. WM_COPYDATA carries, by its
// tag, one log line in UTF-16 without terminating zero, or the hook's notice.
constexpr const wchar_t* kSinkClass = L"QuarnelDemoLogSink";
constexpr ULONG_PTR kListLineTag = 0x51444C31;    // a line added to the log list
constexpr ULONG_PTR kStatusLineTag = 0x51445331;  // a new text of the status band
// The hook is in place; the data is a DWORD, the number of lines the log list
// held then. Every line added after those comes as a kListLineTag.
constexpr ULONG_PTR kHookReadyTag = 0x51445231;

constexpr int kLogListId = 201;  // the program's log list

// demo_log_hook.dll's WH_GETMESSAGE procedure.
constexpr const char* kLogHookName = "logHook";
constexpr const wchar_t* kLogHookFile = L"demo_log_hook.dll";
