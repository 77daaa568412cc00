// Full synchronization of one source folder: every file missing in the target
// or with a different last-write time is copied, every subfolder created.
#pragma once

#include "text/String.h"

// Walks `folder` (below `sourceRoot`) into `targetRoot`. 0 when the walk
// ended or was stopped, -1 when the folder cannot be listed.
int syncFolder(String folder, String sourceRoot, String targetRoot);
