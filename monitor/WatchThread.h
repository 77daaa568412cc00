// The watch thread: one thread keeps a read of change notifications pending
// on every source folder at once and hands each completed read to the
// folder's change watcher (ChangeWatcher.h). A folder that cannot be watched
// is reported once and opened again every 5 seconds, while the others go on.
#pragma once

// Thread routine of the program's watch thread: watches watchedFolders[0 ..
// watchedFolderCount) in their order, sets the event it is handed as its
// parameter (a HANDLE) once each has its watch in place (or has been reported
// as failing, or its open is still hanging after a while), and ends after the
// shutdown began.
int watchThread(void* parameter);

// How many folders had their watch in place when the watch thread set that
// event; the others had been reported as failing (or their open was still
// hanging). 0 before the first start.
int foldersWatchedAtStart();
