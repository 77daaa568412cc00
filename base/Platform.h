// Which platform the program runs on, where it matters: Wine shows a Linux
// symbolic link to a file as a plain file, its CopyFileExW can be neither
// cancelled nor followed, and its change notifications and listings have ways
// of their own. Every branch taken on that answer is harmless on Windows,
// which never takes it. The file operations are handed the answer at start-up
// (WineWays.h).
#pragma once

#include <string>

bool runningUnderWine();

// Under Wine, the Linux path that Wine maps a path to (its bytes as Linux
// has them; a drive letter through Wine's own link for it, no other link
// followed): the one way to tell what a folder of Z:\, the whole Linux file
// system, holds. False on Windows, or when Wine cannot map the path.
bool wineLinuxPath(const wchar_t* path, std::string& linuxPath);
