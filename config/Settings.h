// Settings: the values read from config.ini once at start. Filled on the UI
// thread before any worker starts, only read afterwards.
#pragma once

#include <cstdint>

#include "text/StringList.h"

struct Settings {
    wchar_t exePath[2048 + 1];
    StringList sourceFolders;
    wchar_t targetFolder[1024 + 1];
    wchar_t logValue[4 + 1];
    wchar_t infoValue[4 + 1];
    wchar_t startupValue[4 + 1];
    wchar_t dummyValue[4 + 1];
    wchar_t keepdirnameValue[4 + 1];
    wchar_t syncValue[4 + 1];
    wchar_t syncdelValue[4 + 1];
    wchar_t excludeValue[4 + 1];
    int32_t deleteLogAtKB;
};

extern Settings settings;

// Back to the defaults before loading (tests).
void resetSettings();
