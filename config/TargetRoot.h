// Where each source folder is mirrored: its target root below the target
// folder. The one rule that the folder checks, the live mirror and the
// synchronization all use.
#pragma once

#include "text/String.h"

// The target folder with a backslash, followed, when folder names are kept,
// by the source folder's folder-structure suffix (C:\Data\Docs -> Data\Docs;
// nothing for a drive root). No backslash is added after the suffix.
String targetRootOf(const String& sourceFolder);

// True when `folder` (ending with a backslash) is `targetRoot` or the
// configured target folder, ignoring case. The walks never enter it: a target
// inside a source folder would otherwise be copied into itself level after
// level.
bool isTargetFolder(const String& folder, const String& targetRoot);

// True when `targetItem` is where the synchronization and the live mirror put
// `sourceItem` of the configured source folder `sourceFolder`: the same path
// below the folder's target root as below the folder (letter case ignored),
// not the root itself. What the last session held must still fit so.
bool isMirrorOf(const String& targetItem, const String& sourceItem, const String& sourceFolder);
