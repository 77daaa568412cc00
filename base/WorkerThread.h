// WorkerThread: the record of one background thread and of its waiter, a
// companion thread that notices when the worker ends and updates `running`.
//
// Workers stop by themselves: their waits watch the exit event (StateFlags.h),
// so stopWorker() only waits a bounded time for that and terminates a thread
// only as the last resort (a terminated thread may leave a lock held).
#pragma once

#include <atomic>
#include <cstdint>

#include <windows.h>

typedef int (*WorkerRoutine)(void* parameter);

struct WorkerThread {
    HANDLE thread;
    HANDLE waiter;
    WorkerRoutine routine;
    uint32_t exitCode;
    void* parameter;
    std::atomic<bool> running;
    uint32_t waiterId;
    uint32_t threadId;
};

// A new record with everything cleared but the routine and its parameter.
// Records live until the process ends.
WorkerThread* newWorkerThread(WorkerRoutine routine, void* parameter);

void startWorker(WorkerThread* record);   // (re)starts; takes at least 200 ms
void stopWorker(WorkerThread* record);    // if running: bounded wait, then terminate
bool terminateWorker(WorkerThread* record);

// How long stopWorker waits for a worker to end by itself.
constexpr DWORD kStopWaitMilliseconds = 10000;
