// Which platform the program runs on, where it matters: Wine shows a Linux
// symbolic link to a file as a plain file, its CopyFileExW can be neither
// cancelled nor followed, and its change notifications and listings have ways
// of their own. Every branch taken on that answer is harmless on Windows,
// which never takes it. The file operations are handed the answer at start-up
// (WineWays.h).
#pragma once

bool runningUnderWine();
