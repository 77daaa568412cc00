// Start-up checks of the target folder (found or created) and, when folder
// names are kept, of one folder per source. Fatal cases end the program.
#pragma once

#include "text/String.h"

void checkFolders();

// targetFolder + "\" + folderStructureSuffix(source) (the suffix only when
// folder names are kept and it is not empty).
String perSourceTargetFolder(const String& source);

// Whether one folder is the other or lies inside it: compared as texts on
// whole path components, letter case ignored (C:\data and C:\data2 do not).
bool foldersOverlap(const String& a, const String& b);
