// Start-up checks: the configuration's own (ConfigurationChecks.h), then the
// target folder (found or created) and, when folder names are kept, one
// folder per source.
#pragma once

// False after a fatal case: its message box has been shown and the program
// must end.
bool checkFolders();
