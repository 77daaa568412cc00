// One quiet-time verification of one source folder against its target
// folder, on this thread, as the synchronization thread runs it (at low
// priority). Prints its seconds, what it copied and deleted, and the
// process's peak working set.
//   bench_verification.exe <source> <target> [deletes]
#include <cstdio>
#include <cwchar>

#include <windows.h>
#include <psapi.h>

#include "base/Platform.h"
#include "base/StateFlags.h"
#include "base/TargetGuard.h"
#include "base/WineWays.h"
#include "config/SettingKeys.h"
#include "config/Settings.h"
#include "sync/SyncControl.h"
#include "text/Text.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fwprintf(stderr, L"usage: bench_verification <source> <target> [deletes]\n");
        return 2;
    }
    setWineWays(runningUnderWine());
    applyDefaultSettings();
    settings.sourceFolders.append(argv[1]);
    settings.targetFolder = argv[2];
    protectTargetFolder(settings.targetFolder.orEmpty());
    keepFolderNames = false;
    syncAtStart = argc > 3 && wcscmp(argv[3], L"deletes") == 0;  // sync=yes: extra items go
    syncRequested = true;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    VerificationResult result = verifyAllSources();
    QueryPerformanceCounter(&end);

    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    printf("seconds=%.3f copied=%u deleted=%u complete=%d peak_kb=%llu\n",
           static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart, result.copied,
           result.deleted, result.complete ? 1 : 0,
           static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024));
    return 0;
}
