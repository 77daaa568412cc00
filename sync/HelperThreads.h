// The few threads a synchronization run keeps beside its walk (listings read
// ahead, copies, removals): started together on one shared record, ended
// together once the record says so.
#pragma once

#include <windows.h>

// Starts up to `count` threads running `routine(record)` with a small stack;
// their handles go to `threads`. Returns how many started (0: the caller
// does the work itself).
int startHelperThreads(LPTHREAD_START_ROUTINE routine, void* record, int count, HANDLE* threads);

// Waits until every one of them has ended, and closes their handles.
void joinHelperThreads(HANDLE* threads, int count);
