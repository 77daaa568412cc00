/*
 * Builds paths beside the exe from settings.exePath, which must be set before the first call.
 */
#include "config/ExeFolder.h"

#include "base/BaseTexts.h"
#include "config/Settings.h"
#include "text/Paths.h"

String besideExe(const wchar_t* name) {
    String path = parentFolder(String(settings.exePath));
    path.appendChar(L'\\');
    path.append(name);
    return path;
}

String logFilePath() { return besideExe(kLogFileName); }
