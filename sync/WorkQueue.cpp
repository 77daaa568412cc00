/*
 * Starts and joins a queue's threads; neither needs the item type, so both stay outside the
 * template.
 */
#include "sync/WorkQueue.h"

// A step recurses nowhere: a listing, a copy or a removal at a time.
static const SIZE_T kWorkerStack = 256 * 1024;

int startWorkerThreads(LPTHREAD_START_ROUTINE routine, void* parameter, int count, std::vector<HANDLE>& threads) {
    for (int i = 0; i < count; ++i) {
        HANDLE thread =
            CreateThread(nullptr, kWorkerStack, routine, parameter, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        // A failed creation is skipped: 4 asked for with one failure leaves 3 workers.
        if (thread) threads.push_back(thread);
    }
    return static_cast<int>(threads.size());
}

void joinWorkerThreads(std::vector<HANDLE>& threads) {
    if (threads.empty()) return;
    // One such wait takes at most MAXIMUM_WAIT_OBJECTS (64) handles.
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    for (HANDLE thread : threads) CloseHandle(thread);
    threads.clear();
}
