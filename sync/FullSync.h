// Full synchronization of one source folder: every file missing in the target
// or with a different last-write time is copied, every subfolder created.
#pragma once

#include "sync/WalkRecord.h"
#include "text/String.h"

// Walks `folder` (below `sourceRoot`) into `targetRoot`. 0 when the walk
// ended or was stopped, -1 when the folder cannot be listed.
int syncFolder(String folder, String sourceRoot, String targetRoot);

// Walks the whole of `sourceRoot` as syncFolder(sourceRoot, sourceRoot,
// targetRoot) does, keeping in `record` what it saw of the target for the
// delete synchronization that follows (deleteSyncAfterWalk).
int syncFolderRecorded(String sourceRoot, String targetRoot, WalkRecord& record);
