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

#include "text/String.h"

// Thread routine of a processor for one folder alone (the program's folders
// share the pool of ProcessorPool.h); parameter: pointer to the folder index.
int processorThread(void* parameter);

// Forgets what an earlier run left for folder i (reconciliations, a
// settle): called by its thread before the first step.
void beginProcessing(int folderIndex);

// One step of folder i's processor, without waiting: takes a pending
// "changes may be lost" into a reconciliation; holds while a synchronization
// runs or the target folder is gone; with an empty queue ends a quiet burst
// or runs a due reconciliation; lets a lone record settle for a second, then
// drops the head record in simulation mode or handles it. True when it did
// something; false otherwise, with `wakeIn` the milliseconds until it may
// have something to do (INFINITE: not before the queue's event).
bool processorStep(int folderIndex, DWORD& wakeIn);

// One pass of the loop: one step, or else a sleep until the step may have
// something to do, a record arrives or the shutdown begins. False once the
// shutdown has begun.
bool processorPass(int folderIndex);

// Carries out the record at the head of folder i's queue (no waits of its
// own beyond those of the file operations), with `working` set meanwhile.
void handleHeadRecord(int folderIndex);

// Marks a folder of source i (relative; empty: the source folder itself) to
// be compared with its target folder once the queue is quiet, its subfolders
// too when `recursive`. Processor thread (or a test's) only.
void markForReconciliation(int folderIndex, const String& relativeFolder, bool recursive);
bool reconciliationsPending(int folderIndex);  // any thread
void clearReconciliations(int folderIndex);

// Re-checks the target folder after a failed operation: grey icon and the
// fatal status line when it is gone, blue icon when it is there.
void checkTargetFolder();

// The delete of a "del" record of folder i: only what no other source folder
// maps to the same place (deleteWithRetry), then the deleted line, or the
// error line, the check of the target folder and a reconciliation of the
// item's folder while the item is still there.
void deleteTargetItem(int folderIndex, const String& target);

// Source folder i with a "\" at the end.
String sourceBase(int folderIndex);
// The target folder with a "\" at the end, followed, when folder names are
// kept, by source folder i's folder-structure suffix and a "\".
String targetBase(int folderIndex);
