// WorkerThread: the record of one background thread.
//
// A worker records its own end: when its routine returns, the thread marks
// the record idle and closes its own handle, so no companion thread waits for
// it. Its start is awaited: startWorker returns once the new thread runs (or,
// for a worker that announces its start, once it says it is ready), so
// callers that start several workers in a row keep their order.
//
// Workers stop by themselves: their waits watch the exit event (StateFlags.h),
// so stopWorker() only waits a bounded time for that and terminates a thread
// only as the last resort (a terminated thread may leave a lock held).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <windows.h>

typedef int (*WorkerRoutine)(void* parameter);

// Who owns the record's thread handle at the moment: the worker while it
// runs (it closes the handle as it ends), terminateWorker once it has begun
// to end the worker, nobody while idle.
enum WorkerState : int { WorkerIdle, WorkerRunning, WorkerEnding, WorkerTerminating };

struct WorkerThread {
    HANDLE thread;
    HANDLE startSignal;  // auto-reset event: the thread runs (or announced itself)
    WorkerRoutine routine;
    uint32_t exitCode;
    void* parameter;
    std::atomic<bool> running;
    uint32_t threadId;
    size_t stackReservation;  // bytes reserved for the thread's stack
    bool announcesStart;      // startWorker waits for announceWorkerStarted()
    std::atomic<int> state;   // WorkerState
};

// Stack reservations, from the deepest use measured (tests/mirror/
// StackUseTest.cpp: walks of a tree 256 levels deep) with a margin of a
// third or more. The walks recurse once per folder level: about 830 bytes a
// level for a watcher (below its 16 KiB read buffer), 740 for a processor,
// 1,750 for the synchronization. Under Wine every stack is at least 1 MiB.
constexpr size_t kSmallStack = 256 * 1024;    // tray icon, log writer: no walks, shell calls
constexpr size_t kWalkingStack = 384 * 1024;  // watchers, processors
constexpr size_t kSyncStack = 1024 * 1024;    // the synchronization

// A new record with everything cleared but the routine, its parameter and the
// stack reservation. Records live until the process ends.
WorkerThread* newWorkerThread(WorkerRoutine routine, void* parameter,
                              size_t stackReservation = kWalkingStack);

// (Re)starts the routine on a new thread and returns once that thread runs,
// or once it has announced its start (a record with `announcesStart`; bounded
// by kAnnounceWaitMilliseconds, so that one folder that hangs does not hold
// up the others). False when no thread could be created: `running` stays
// clear, and the caller undoes what it prepared for the worker.
bool startWorker(WorkerThread* record);
void stopWorker(WorkerThread* record);    // if running: bounded wait, then terminate
// The same, waiting no later than `deadline` (GetTickCount64): the shutdown
// gives all its workers one bound together.
void stopWorkerBy(WorkerThread* record, ULONGLONG deadline);
bool terminateWorker(WorkerThread* record);

// Called by a routine whose record `announcesStart`, on its own thread, once
// it is ready (a watcher: its watch is in place). Later calls do nothing; a
// routine that returns without it counts as started then.
void announceWorkerStarted();

// How long stopWorker waits for a worker to end by itself.
constexpr DWORD kStopWaitMilliseconds = 10000;
// How long the shutdown waits for all its workers together, from the exit
// request; each ends at its next step (a copy at its next block, a walk or a
// reconciliation at its next item), so this is a bound, not a pause.
constexpr DWORD kShutdownWaitMilliseconds = 10000;
// How long startWorker waits for a worker's announcement.
constexpr DWORD kAnnounceWaitMilliseconds = 5000;

// True once any worker was terminated: it may have died holding a lock (the
// heap's, a list's busy flag), so the shutdown then frees and writes nothing more.
bool workerWasTerminated();
