// config.ini: found beside the exe, read once at start into Settings; every
// setting is echoed to the log and sets its state flag.
#pragma once

#include <windows.h>

#include "config/Settings.h"
#include "text/String.h"

// True when config.ini was opened and read; false when it was missing (a
// template is then created) or could not be opened.
bool loadConfiguration();

// The same for an exe at `exePath` (what loadConfiguration does after
// GetModuleFileNameW); tests lay out a folder per case.
bool loadConfigurationFor(const wchar_t* exePath);
