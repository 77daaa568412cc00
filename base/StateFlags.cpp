/*
 * Defines the shared flags and the event that cuts waits short at shutdown. requestExit sets both,
 * and waitForExit sleeps on the event but answers from the flag. initialiseStateFlags clears both,
 * so calling it while workers run could withdraw an exit request.
 */
#include "base/StateFlags.h"

std::atomic<bool> exitRequested{false};
std::atomic<bool> simulation{false};
std::atomic<bool> balloonTips{false};
std::atomic<bool> logToFile{false};
std::atomic<bool> closeConfirmed{false};
std::atomic<bool> syncAtStart{false};
std::atomic<bool> syncRequested{false};
std::atomic<int> working{0};
std::atomic<bool> workingIconShown{false};
std::atomic<bool> targetMissing{false};
std::atomic<bool> enforceExclusions{false};
std::atomic<bool> skipDeleteSync{false};
std::atomic<bool> keepFolderNames{true};
std::atomic<bool> deletionsWaiting{false};

// Created on first use by whichever thread comes first; a handle value is
// written once (InitOnce) and read by all threads afterwards.
static INIT_ONCE exitEventOnce = INIT_ONCE_STATIC_INIT;
static HANDLE exitEventHandle = nullptr;

static BOOL CALLBACK createExitEvent(PINIT_ONCE, PVOID, PVOID*) {
    exitEventHandle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return TRUE;
}

HANDLE exitEvent() {
    // Threads that arrive during the creation wait here until it is done, so they all get the same
    // handle.
    InitOnceExecuteOnce(&exitEventOnce, createExitEvent, nullptr, nullptr);
    return exitEventHandle;
}

void requestExit() {
    // Set before the event: a worker woken first would still read false and carry on.
    exitRequested = true;
    SetEvent(exitEvent());
}

bool waitForExit(DWORD milliseconds) {
    if (exitRequested) return true;
    WaitForSingleObject(exitEvent(), milliseconds);
    // The flag decides, not the wait's result, so a request that arrives just as the time runs out
    // still counts.
    return exitRequested;
}

void initialiseStateFlags() {
    ResetEvent(exitEvent());
    exitRequested = false;
    simulation = false;
    balloonTips = false;
    logToFile = false;
    closeConfirmed = false;
    syncAtStart = false;
    syncRequested = false;
    working = 0;
    workingIconShown = false;
    targetMissing = false;
    enforceExclusions = false;
    skipDeleteSync = false;
    keepFolderNames = true;
    deletionsWaiting = false;
}
