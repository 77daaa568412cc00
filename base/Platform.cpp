#include "base/Platform.h"

#include <atomic>

#include <windows.h>

// Set by tests only; -1 when none.
static std::atomic<int> assumedAnswer{-1};

bool runningUnderWine() {
    int assumed = assumedAnswer;
    if (assumed >= 0) return assumed == 1;
    // Asked of ntdll each time (a lookup in a loaded module's exports).
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void assumeWineForTests(int answer) { assumedAnswer = answer; }
