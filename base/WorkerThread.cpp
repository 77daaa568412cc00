// Worker records: each started worker gets a waiter thread that records its
// end. The worker's handle is taken with an atomic exchange by whichever of
// the waiter and terminateWorker gets there first, so it is closed once.
#include "base/WorkerThread.h"

WorkerThread* newWorkerThread(WorkerRoutine routine, void* parameter) {
    WorkerThread* record = new WorkerThread();
    record->thread = nullptr;
    record->waiter = nullptr;
    record->routine = routine;
    record->exitCode = 0;
    record->parameter = parameter;
    record->running = false;
    record->waiterId = 0;
    record->threadId = 0;
    return record;
}

static HANDLE takeThreadHandle(WorkerThread* record) {
    return static_cast<HANDLE>(InterlockedExchangePointer(&record->thread, nullptr));
}

static DWORD WINAPI workerStart(LPVOID parameter) {
    WorkerThread* record = static_cast<WorkerThread*>(parameter);
    record->routine(record->parameter);
    return 0;
}

static DWORD WINAPI waiterStart(LPVOID parameter) {
    WorkerThread* record = static_cast<WorkerThread*>(parameter);
    HANDLE worker = record->thread;
    if (worker) {
        WaitForSingleObject(worker, INFINITE);
        DWORD code = 0;
        if (GetExitCodeThread(worker, &code)) record->exitCode = code;
        // Close it only if terminateWorker has not taken it meanwhile.
        if (InterlockedCompareExchangePointer(&record->thread, nullptr, worker) == worker) {
            CloseHandle(worker);
        }
    }
    record->running = false;
    return 0;
}

void startWorker(WorkerThread* record) {
    terminateWorker(record);
    // The waiter of an earlier run has ended by now; its handle is no longer needed.
    if (record->waiter && WaitForSingleObject(record->waiter, 0) == WAIT_OBJECT_0) {
        CloseHandle(record->waiter);
        record->waiter = nullptr;
    }
    DWORD id = 0;
    record->thread = CreateThread(nullptr, 0, workerStart, record, 0, &id);
    record->threadId = id;
    Sleep(100);
    if (record->thread) record->running = true;
    id = 0;
    record->waiter = CreateThread(nullptr, 0, waiterStart, record, 0, &id);
    record->waiterId = id;
    Sleep(100);
}

bool terminateWorker(WorkerThread* record) {
    HANDLE worker = takeThreadHandle(record);
    if (!worker) return false;
    if (WaitForSingleObject(worker, 0) == WAIT_OBJECT_0) {
        // It has ended by itself: its waiter is finishing the record.
        record->thread = worker;
        return false;
    }
    // The waiter goes first, while it is certainly blocked in its wait: once
    // the worker is gone it would wake up and could be killed in the middle of
    // its own thread exit, holding the loader lock for good.
    if (record->waiter && TerminateThread(record->waiter, 0)) {
        WaitForSingleObject(record->waiter, 1000);
        CloseHandle(record->waiter);
        record->waiter = nullptr;
    }
    if (!TerminateThread(worker, 0)) {
        record->thread = worker;  // still alive and still ours
        return false;
    }
    WaitForSingleObject(worker, 1000);
    CloseHandle(worker);
    record->exitCode = 0xFFFFFFFFu;
    record->running = false;
    return true;
}

void stopWorker(WorkerThread* record) {
    if (!record->running) return;
    // Workers end by themselves once the shutdown has begun (their waits watch
    // the exit event); terminating is the last resort, since a thread killed
    // while it holds a lock (the heap's, a list's busy flag) blocks every
    // later user of that lock.
    DWORD start = GetTickCount();
    while (record->running && GetTickCount() - start < kStopWaitMilliseconds) Sleep(1);
    if (record->running) terminateWorker(record);
}
