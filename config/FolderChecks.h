// Start-up checks of the target folder (found or created) and, when folder
// names are kept, of one folder per source.
#pragma once

#include "text/String.h"

// False after a fatal case: its message box has been shown and the program
// must end.
bool checkFolders();

// Whether one folder is the other or lies inside it: compared as texts on
// whole path components, letter case ignored (C:\data and C:\data2 do not).
bool foldersOverlap(const String& a, const String& b);
