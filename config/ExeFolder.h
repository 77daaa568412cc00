// The exe's folder: config.ini, banlist.ban and log.txt are read and written
// beside the exe, and nowhere else. The configuration load records the exe's
// path first (settings.exePath); every file beside it is found from there.
#pragma once

#include "text/String.h"

// A file beside the exe: parentFolder(exePath) + "\" + name.
String besideExe(const wchar_t* name);

// log.txt beside the exe.
String logFilePath();
