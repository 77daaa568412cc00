// The processor pool.
//
// Each folder is always served by the same pool thread, so its records are
// carried out one after the other in their order, as by a thread of its own.
// A pool thread takes one step of each of its folders in turn (a record, an
// ended burst, a reconciliation), so that a busy folder does not starve its
// neighbours; while none of them has anything to do now, it sleeps on all
// their queue events together until the soonest settle, hold or
// reconciliation is due. A step that copies or waits for a lock holds the
// thread's other folders meanwhile: that is the price of a few threads in
// place of one per folder.
#include "mirror/ProcessorPool.h"

#include <vector>

#include <windows.h>

#include "base/StateFlags.h"
#include "mirror/EventProcessor.h"
#include "monitor/Monitoring.h"
#include "monitor/WatchedFolder.h"

int processorPoolThread(void* parameter) {
    int place = *static_cast<const int*>(parameter);
    std::vector<WatchedFolder*> folders;
    std::vector<HANDLE> waits{exitEvent()};
    for (int i = place; processorPoolSize > 0 && i < watchedFolderCount; i += processorPoolSize) {
        folders.push_back(&watchedFolders[i]);
        waits.push_back(watchedFolders[i].queueEvent);
    }
    while (!exitRequested) {
        bool stepped = false;
        DWORD soonest = INFINITE;
        for (WatchedFolder* folder : folders) {
            DWORD wakeIn = INFINITE;
            if (processorStep(*folder, wakeIn)) {
                stepped = true;
            } else if (wakeIn < soonest) {
                soonest = wakeIn;
            }
            if (exitRequested) break;
        }
        if (!stepped) WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, soonest);
    }
    return 0;
}
