#include "sync/HelperThreads.h"

// Their work recurses nowhere: a listing, a copy or a removal at a time.
static const SIZE_T kHelperStack = 256 * 1024;

int startHelperThreads(LPTHREAD_START_ROUTINE routine, void* record, int count, HANDLE* threads) {
    int started = 0;
    for (int i = 0; i < count; ++i) {
        HANDLE thread = CreateThread(nullptr, kHelperStack, routine, record, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread) threads[started++] = thread;
    }
    return started;
}

void joinHelperThreads(HANDLE* threads, int count) {
    if (count <= 0) return;
    WaitForMultipleObjects(static_cast<DWORD>(count), threads, TRUE, INFINITE);
    for (int i = 0; i < count; ++i) CloseHandle(threads[i]);
}
