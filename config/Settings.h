// Settings: the values read from config.ini once at start. Filled on the UI
// thread before any worker starts, only read afterwards.
#pragma once

#include <cstdint>

#include "text/String.h"
#include "text/StringList.h"

// At most this many source folders: one mirror pipeline each.
constexpr int kMaxSourceFolders = 100;

// The folder paths are kept whole (normalised once read, see
// PathNormalisation.h); the yes/no values keep at most four characters.
struct Settings {
    wchar_t exePath[2048 + 1];
    StringList sourceFolders;
    String targetFolder;
    wchar_t logValue[4 + 1];
    wchar_t infoValue[4 + 1];
    wchar_t startupValue[4 + 1];
    wchar_t dummyValue[4 + 1];
    wchar_t keepdirnameValue[4 + 1];
    wchar_t syncValue[4 + 1];
    wchar_t syncdelValue[4 + 1];
    wchar_t excludeValue[4 + 1];
    int32_t deleteLogAtKB;
    String archiveFolder;             // empty: no archive
    int32_t archiveDays;              // 0 or less: kept for ever
    int32_t deleteLimit;              // 0 or less: no deletion is held
    int32_t verifyMinutes;            // the quiet-time verification's period; 0 or less: off
    // Not a key: how far apart two last-write times may lie on the target's
    // file system and still count as equal, in 100-ns units (0: exactly).
    int64_t timeTolerance;
};

extern Settings settings;
