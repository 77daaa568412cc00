// One running instance per installation folder. The first start of an
// installation claims a named mutex in the session's namespace, named from the
// exe's folder as the file system resolves it (so that an 8.3 name, another
// drive letter or a link to the same folder count as the same installation);
// a second start asks the running one to show its window and ends at once,
// before it reads, writes or registers anything.
#pragma once

#include <windows.h>

#include "text/String.h"

// Local\Quarnel-<16 hex digits>, from the folder's resolved path, letter case
// ignored.
String instanceName(const wchar_t* installationFolder);

// True when no instance of this folder runs: the claim then lasts as long as
// the process. False when one runs already.
bool claimInstance(const wchar_t* installationFolder);
bool claimSingleInstance();  // for the exe's own folder

// The message a second start posts to the running instance's main window.
UINT showWindowRequest();

// Posts showWindowRequest() to the main window of the instance that runs from
// the exe's folder (nothing when there is none yet).
void showRunningInstance();
