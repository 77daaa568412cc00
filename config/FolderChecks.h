// Start-up checks: the configuration's own (ConfigurationChecks.h), then the
// target folder (found or created), when folder names are kept one folder per
// source, and the archive folder when one is set (found or created).
#pragma once

// False after a fatal case: its message box has been shown and the program
// must end.
bool checkFolders();
