// Worker records.
//
// How it works: the thread handle has one owner at a time, decided by one
// compare-and-swap on the record's state. While the worker runs it owns the
// handle; when its routine returns it moves the record from running to
// ending, closes its own handle, clears `running` and leaves the record idle.
// terminateWorker moves it from running to terminating instead and then owns
// the handle; a worker whose routine returns meanwhile finds its swap refused
// and waits there to be terminated, so that no thread is ever killed in the
// middle of its own exit (where it may hold the loader lock). So each handle
// is closed exactly once, by whichever side won, and no waiter thread is
// needed: a thread costs about 1 MB of memory under Wine.
#include "base/WorkerThread.h"

// The record of the worker running on this thread (for announceWorkerStarted).
static thread_local WorkerThread* ownRecord = nullptr;

WorkerThread* newWorkerThread(WorkerRoutine routine, void* parameter, size_t stackReservation) {
    WorkerThread* record = new WorkerThread();
    record->thread = nullptr;
    record->startSignal = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    record->routine = routine;
    record->exitCode = 0;
    record->parameter = parameter;
    record->running = false;
    record->threadId = 0;
    record->stackReservation = stackReservation;
    record->announcesStart = false;
    record->state = WorkerIdle;
    return record;
}

void announceWorkerStarted() {
    if (ownRecord && ownRecord->startSignal) SetEvent(ownRecord->startSignal);
}

static bool moveState(WorkerThread* record, int from, int to) {
    return record->state.compare_exchange_strong(from, to);
}

static void waitWhileIn(WorkerThread* record, int state) {
    while (record->state == state) Sleep(1);
}

// The worker's own end: it owns the record only if it gets there before a
// termination does.
static void recordOwnEnd(WorkerThread* record) {
    while (!moveState(record, WorkerRunning, WorkerEnding)) {
        // Being terminated: wait for it. Should the termination fail, the
        // record is running again and the end is recorded after all.
        waitWhileIn(record, WorkerTerminating);
    }
    HANDLE own = record->thread;
    record->thread = nullptr;
    CloseHandle(own);
    record->exitCode = 0;
    record->running = false;
    record->state = WorkerIdle;  // the last touch: the record may be restarted now
}

static DWORD WINAPI workerStart(LPVOID parameter) {
    WorkerThread* record = static_cast<WorkerThread*>(parameter);
    ownRecord = record;
    if (!record->announcesStart) SetEvent(record->startSignal);
    record->routine(record->parameter);
    announceWorkerStarted();  // a routine that ended before it was ready
    recordOwnEnd(record);
    return 0;
}

bool startWorker(WorkerThread* record) {
    terminateWorker(record);
    waitWhileIn(record, WorkerEnding);  // a worker that is just recording its end
    ResetEvent(record->startSignal);
    DWORD id = 0;
    // Created suspended, so that the record is complete before the thread can end.
    HANDLE thread = CreateThread(nullptr, record->stackReservation, workerStart, record,
                                 CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
    record->threadId = id;
    if (!thread) return false;
    record->thread = thread;
    record->running = true;
    record->state = WorkerRunning;
    ResumeThread(thread);
    WaitForSingleObject(record->startSignal, kAnnounceWaitMilliseconds);
    return true;
}

// Set (never cleared) right after a TerminateThread succeeded; read by the shutdown.
static std::atomic<bool> anyTerminated{false};

bool workerWasTerminated() { return anyTerminated; }

bool terminateWorker(WorkerThread* record) {
    if (!moveState(record, WorkerRunning, WorkerTerminating)) return false;  // idle, or ending by itself
    HANDLE worker = record->thread;
    if (!TerminateThread(worker, 0)) {
        record->state = WorkerRunning;  // still alive and its own
        return false;
    }
    anyTerminated = true;
    WaitForSingleObject(worker, 1000);
    record->thread = nullptr;
    CloseHandle(worker);
    record->exitCode = 0xFFFFFFFFu;
    record->running = false;
    record->state = WorkerIdle;
    return true;
}

void stopWorkerBy(WorkerThread* record, ULONGLONG deadline) {
    if (!record || !record->running) return;
    // Workers end by themselves once the shutdown has begun (their waits watch
    // the exit event); terminating is the last resort, since a thread killed
    // while it holds a lock (the heap's, a list's busy flag) blocks every
    // later user of that lock.
    while (record->running && GetTickCount64() < deadline) Sleep(1);
    if (record->running) terminateWorker(record);
}

void stopWorker(WorkerThread* record) { stopWorkerBy(record, GetTickCount64() + kStopWaitMilliseconds); }
