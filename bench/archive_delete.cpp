// One synchronization of one source folder into a target folder, as the
// program's synchronization thread makes it, with the archive off or on:
// the full walk and then the delete pass, each timed on its own.
//   bench_archive_delete.exe <source> <target> [<archive folder>]
#include <cstdio>

#include <windows.h>

#include "base/Archive.h"
#include "base/FileOperations.h"
#include "base/StateFlags.h"
#include "config/Settings.h"
#include "sync/DeleteSync.h"
#include "sync/FullSync.h"
#include "sync/WalkRecord.h"
#include "text/Text.h"

static double secondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / frequency.QuadPart;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fwprintf(stderr, L"usage: bench_archive_delete <source> <target> [<archive>]\n");
        return 2;
    }
    resetSettings();
    settings.sourceFolders.append(argv[1]);
    copyBounded(settings.targetFolder, argv[2], 1024);
    protectTargetFolder(settings.targetFolder);
    if (argc > 3) setArchive(argv[3], settings.targetFolder, 0);
    keepFolderNames = false;
    syncRequested = true;
    simulation = true;  // as during a run

    String source(argv[1]);
    String targetRoot(argv[2]);
    WalkRecord record;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    syncFolderRecorded(source, targetRoot, record);
    double walk = secondsSince(start);
    QueryPerformanceCounter(&start);
    deleteSyncAfterWalk(source, targetRoot, record);
    double deletes = secondsSince(start);
    printf("walk=%.3f delete=%.3f\n", walk, deletes);
    return 0;
}
