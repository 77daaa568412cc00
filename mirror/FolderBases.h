// Where a source folder's items are and where they go: the two bases that a
// record's relative paths are joined to.
#pragma once

#include "monitor/WatchedFolder.h"
#include "text/String.h"

// The folder's source folder (from the settings) with a "\" at the end.
String sourceBase(const WatchedFolder& folder);
// The target folder with a "\" at the end, followed, when folder names are
// kept, by the source folder's folder-structure suffix and a "\".
String targetBase(const WatchedFolder& folder);
