// The event processor of one source folder: it takes its queue's event
// records oldest first and repeats each change on the target (copy, move or
// delete), reporting every outcome in the log and keeping the tray icon in
// step. A record whose source stays locked goes to the back of the queue.
//
// A record is a hint: what it names is made equal to what the source holds
// now (a deleted item that is back is copied, a moved file is compared with
// its source after the move). A change that cannot be applied as it came
// marks its folder for a reconciliation once the queue is quiet. While a
// synchronization runs, or the target folder is gone, the records wait.
#pragma once

#include <windows.h>

#include "monitor/WatchedFolder.h"
#include "text/String.h"

// One step of the folder's processor, without waiting: takes a pending
// "changes may be lost" into a reconciliation; holds while a synchronization
// runs or the target folder is gone; ends a burst of deletions that has had
// none for two seconds, or carries out a record that waited for it; with an
// empty queue runs a due reconciliation; lets a lone record settle for a
// second, then drops the head record in simulation mode or handles it. True when it did
// something; false otherwise, with `wakeIn` the milliseconds until it may
// have something to do (INFINITE: not before the queue's event). The pool
// thread that serves the folder (ProcessorPool.h) is the only one to step it.
bool processorStep(WatchedFolder& folder, DWORD& wakeIn);

// Carries out the record at the head of the folder's queue (no waits of its
// own beyond those of the file operations), with `working` set meanwhile; or,
// when it meets the folder's burst of deletions, puts it with the records
// that wait for the burst (DeleteBurst.h).
void handleHeadRecord(WatchedFolder& folder);

// Carries out the oldest record that waited for the folder's burst, once
// that has ended.
void handleWaitingRecord(WatchedFolder& folder);

// Ends the folder's burst of deletions (DeleteBurst.h): they are made, each
// with its line, or held whole for the user.
void finishBurst(WatchedFolder& folder);

// Marks a folder of the source (relative; empty: the source folder itself) to
// be compared with its target folder once the queue is quiet, its subfolders
// too when `recursive`. Processor thread (or a test's) only.
void markForReconciliation(WatchedFolder& folder, const String& relativeFolder, bool recursive);
bool reconciliationsPending(const WatchedFolder& folder);  // any thread

// Re-checks the target folder after a failed operation: grey icon and the
// fatal status line when it is gone, blue icon when it is there.
void checkTargetFolder();
