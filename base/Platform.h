// Which platform the program runs on, where it matters: Wine shows a Linux
// symbolic link to a file as a plain file, and its CopyFileExW can be neither
// cancelled nor followed. Every branch taken on that answer is harmless on
// Windows, which never takes it.
#pragma once

bool runningUnderWine();

// Tests: 1 makes runningUnderWine() answer true, 0 false, -1 gives the
// platform's own answer back.
void assumeWineForTests(int answer);
