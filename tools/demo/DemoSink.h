// What the demo runner and its status-band hook share: the runner's window
// that receives each new status-band text, and the hook's exported name.
#pragma once

#include <windows.h>

// A hidden top-level window of demo_runner.exe; WM_COPYDATA with this tag
// carries one status-band text in UTF-16, without terminating zero.
constexpr const wchar_t* kStatusSinkClass = L"QuarnelDemoStatusSink";
constexpr ULONG_PTR kStatusTextTag = 0x51444D31;  // "QDM1"

// demo_status_hook.dll's WH_GETMESSAGE procedure.
constexpr const char* kStatusHookName = "statusBandHook";
constexpr const wchar_t* kStatusHookFile = L"demo_status_hook.dll";
