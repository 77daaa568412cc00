// One synchronization run (the full walk and, unless told otherwise, the
// delete walk) of one source folder into a target folder, on this thread, as
// the program's synchronization thread does it. Prints the run's seconds and
// the process's peak working set. With a third argument the archive is on,
// in that folder.
//   bench_synchronization.exe <source> <target> [<archive folder>]
#include <cstdio>

#include <windows.h>
#include <psapi.h>

#include "base/Archive.h"
#include "base/Platform.h"
#include "config/SettingKeys.h"
#include "config/Settings.h"
#include "base/StateFlags.h"
#include "base/TargetGuard.h"
#include "base/WineWays.h"
#include "sync/SyncControl.h"
#include "text/Text.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fwprintf(stderr, L"usage: bench_synchronization <source> <target> [<archive folder>]\n");
        return 2;
    }
    setWineWays(runningUnderWine());
    applyDefaultSettings();
    settings.sourceFolders.append(argv[1]);
    settings.targetFolder = argv[2];
    protectTargetFolder(settings.targetFolder.orEmpty());
    if (argc > 3) setArchive(argv[3], settings.targetFolder.orEmpty(), 0);
    keepFolderNames = false;
    syncRequested = true;

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    syncThread(nullptr);
    QueryPerformanceCounter(&end);

    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    printf("seconds=%.3f peak_kb=%llu\n",
           static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart,
           static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024));
    return 0;
}
