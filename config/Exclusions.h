// banlist.ban: full paths (folder entries end with a backslash), a line "ext",
// then extensions with their dot. isExcluded() answers for one source path.
#pragma once

#include "text/String.h"
#include "text/StringList.h"

extern StringList excludedNames;
extern StringList excludedExtensions;

void loadExclusionLists();
bool isExcluded(const String& path);
