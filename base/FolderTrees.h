// Folder trees: making every missing folder along a path, and listing
// everything below a folder.
#pragma once

#include "text/StringList.h"

// Every missing folder along the path; nothing at or below the target folder
// while the target folder itself is missing (TargetGuard.h), nothing through
// a link below it.
bool createFolderTree(const wchar_t* folderPath);

// Appends every file and every folder below `folder` (the folders in
// pre-order: each before the folders below it). A folder link is listed,
// never walked. 0, or -1 when the folder cannot be listed.
int collectTree(const wchar_t* folder, StringList& files, StringList& folders);
