// The watch thread: one thread keeps a read of change notifications pending
// on every source folder at once and hands each completed read to the
// folder's change watcher (ChangeWatcher.h). A folder that cannot be watched
// is reported once and opened again every 5 seconds, while the others go on.
#pragma once

// Thread routine of the program's watch thread: watches watchedFolders[0 ..
// eventQueueCount) in their order, calls noteWatchesInPlace() once each has
// its watch in place (or has been reported as failing, or its open is still
// hanging after a while), and ends after the shutdown began.
int watchThread(void* parameter);

// Thread routine that watches one folder alone (the same watch, for a test
// or a tool); parameter: the folder's WatchedFolder. It announces its start
// (announceWorkerStarted) once the watch is in place. 0 after the shutdown
// began, -1 when it began while the folder could not be watched.
int watcherThread(void* parameter);
