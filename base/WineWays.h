// Whether the file operations take Wine's ways. Wine shows a Linux symbolic
// link to a file as a plain file, so there a file is replaced or deleted only
// once its handle resolves where its name says (TargetGuard.h); and Wine's
// CopyFileExW can be neither cancelled nor followed, so there a copy is a
// block loop of the program's own (CopyEngine.h). The start-up hands the
// platform's answer (runningUnderWine()) before any worker starts. Until then
// the Wine ways are taken: they cost a little more on Windows, and a process
// that never hands the answer is careful where it runs.
#pragma once

void setWineWays(bool wine);
bool wineWays();
