// Start-up checks of the target folder (found or created) and, when folder
// names are kept, of one folder per source. Fatal cases end the program.
#pragma once

#include "text/String.h"

void checkFolders();

// targetFolder + "\" + folderStructureSuffix(source) (the suffix only when
// folder names are kept and it is not empty).
String perSourceTargetFolder(const String& source);
