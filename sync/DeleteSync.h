// Delete synchronization of one source folder: what lies below its target
// root without a counterpart in the source is removed, folders first.
#pragma once

#include "sync/WalkRecord.h"
#include "text/String.h"
#include "text/StringList.h"

// Always 0. Lists the source and the target itself.
int deleteSync(String sourceRoot, String targetRoot);

// The same, right after syncFolderRecorded() walked this source into this
// target root: decides from what that walk saw, listing only the target
// folders it did not enter (and the other source folders sharing the target
// root). Falls back to deleteSync() when the record cannot tell.
int deleteSyncAfterWalk(String sourceRoot, String targetRoot, WalkRecord& record);

// Append the full path of every folder (or file) beneath `folder`, which ends
// with a backslash, at any depth, in pre-order. 0, or -1 when `folder` itself
// cannot be listed. Linked folders are listed but never entered.
int collectFolders(const String& folder, StringList& list);
int collectFiles(const String& folder, StringList& list);
