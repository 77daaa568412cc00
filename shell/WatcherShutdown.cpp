// stopAllWatchers lives apart from the worker records so that programs using
// workers without the monitoring need not link the monitoring.
#include "monitor/Monitoring.h"
#include "shell/WorkerThread.h"

void stopAllWatchers() {
    for (int slot = 0; slot < kMaxSourceFolders; ++slot) {
        if (watcherThreads[slot]) stopWorker(watcherThreads[slot]);
    }
}
