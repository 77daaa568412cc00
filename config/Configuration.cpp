// Loading config.ini: the file's lines into Settings, then every setting
// echoed to the log with its label, each setting's flag set as it is echoed.
#include "config/Configuration.h"

#include <cwchar>

#include "config/ConfigTexts.h"
#include "config/Exclusions.h"
#include "config/LineReader.h"
#include "config/SettingsReader.h"
#include "mirror/FileOperations.h"
#include "shell/Log.h"
#include "shell/StateFlags.h"
#include "shell/TrayIcon.h"
#include "text/LetterCase.h"
#include "text/Paths.h"
#include "text/Text.h"
#include "text/TextSearch.h"

static const uint32_t kExePathCapacity = 2048;
static const uint32_t kTargetCapacity = 1024;
static const uint32_t kYesNoCapacity = 4;

enum ValueKind { SourceList, TargetPath, YesNo, Kilobytes };

struct SettingKey {
    const wchar_t* key;
    ValueKind kind;
    wchar_t* field;  // the yes/no field; null for the other kinds
};

// The keys in the order in which they are tried on a line.
static const SettingKey kSettingKeys[] = {
    {kKeySource, SourceList, nullptr},
    {kKeyDest, TargetPath, nullptr},
    {kKeyLog, YesNo, settings.logValue},
    {kKeyInfo, YesNo, settings.infoValue},
    {kKeyStartup, YesNo, settings.startupValue},
    {kKeyDummy, YesNo, settings.dummyValue},
    {kKeyDellog, Kilobytes, nullptr},
    {kKeyKeepdirname, YesNo, settings.keepdirnameValue},
    {kKeySync, YesNo, settings.syncValue},
    {kKeySyncdel, YesNo, settings.syncdelValue},
    {kKeyExclude, YesNo, settings.excludeValue},
};

String besideExe(const wchar_t* name) {
    String path = parentFolder(String(settings.exePath));
    path.appendChar(L'\\');
    path.append(name);
    return path;
}

HANDLE openFile(const wchar_t* path, DWORD access, DWORD shareMode, bool create) {
    HANDLE file = CreateFileW(path, access, shareMode, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

static void applySourceList(const wchar_t* line, uint32_t position) {
    uint32_t length = static_cast<uint32_t>(wcslen(line));
    while (position < length) {
        std::optional<String> folder = nextToken(line, L';', position);
        if (!folder) break;
        settings.sourceFolders.append(*folder);
    }
}

void applySettingLine(const wchar_t* line) {
    for (const SettingKey& setting : kSettingKeys) {
        uint32_t position = 0;
        if (findKey(line, setting.key, false, 0, L'=', position) < 0) continue;
        if (setting.kind == SourceList) {
            applySourceList(line, position);
            return;
        }
        // One value: up to the next ";" or the end of the line, blanks kept.
        std::optional<String> value = nextToken(line, L';', position);
        switch (setting.kind) {
        case TargetPath:
            if (value) copyBounded(settings.targetFolder, value->orEmpty(), kTargetCapacity);
            break;
        case YesNo:
            if (value) copyBounded(setting.field, value->orEmpty(), kYesNoCapacity);
            break;
        default:
            settings.deleteLogAtKB = value ? textToInt(value->orEmpty()) : 0;
            break;
        }
        return;
    }
}

bool readSettingsFile(const wchar_t* path) {
    HANDLE file = openFile(path, GENERIC_READ, FILE_SHARE_READ, false);
    if (!file) return false;
    LineReader reader;
    beginLineReader(reader, file);
    String line;
    while (readLine(reader, line) == LineRead) applySettingLine(line.orEmpty());
    CloseHandle(file);
    return true;
}

// A new config.ini: every key with an empty value, one a line, in the order
// of the table, as UTF-16LE with its byte-order mark. Read back, it sets
// nothing, like an empty file.
static void createTemplate(const wchar_t* path) {
    HANDLE file = openFile(path, GENERIC_WRITE, 0, true);
    if (!file) return;
    String text(L"\xFEFF");
    for (const SettingKey& setting : kSettingKeys) {
        text.append(setting.key);
        text.append(L"=\r\n");
    }
    DWORD written = 0;
    WriteFile(file, text.orEmpty(), text.length() * sizeof(wchar_t), &written, nullptr);
    CloseHandle(file);
}

static bool isYes(const wchar_t* value) { return compareTextIgnoreCase(value, kYes) == 0; }

static void echo(const wchar_t* label, const wchar_t* value) {
    logLine(label, LogInfo);
    logLine(value, LogInfo);
}

// Each flag is set right after its own two lines, so that the outlets it
// turns on (log file, balloons) take the lines that follow.
static void echoAndApplySettings() {
    logLine(kLabelSource, LogInfo);
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        String folder = settings.sourceFolders.get(i);
        logLine(folder.orEmpty(), LogInfo);
    }
    echo(kLabelDest, settings.targetFolder);

    echo(kLabelLog, settings.logValue);
    logToFile = isYes(settings.logValue);

    echo(kLabelDummy, settings.dummyValue);
    if (isYes(settings.dummyValue)) {
        simulation = true;
        workingIconShown = false;
        setTrayIcon(IconSimulation);
    } else {
        simulation = false;
    }

    echo(kLabelKeepdirname, settings.keepdirnameValue);
    keepFolderNames = isYes(settings.keepdirnameValue);

    echo(kLabelSync, settings.syncValue);
    syncAtStart = isYes(settings.syncValue);

    echo(kLabelSyncdel, settings.syncdelValue);
    skipDeleteSync = isYes(settings.syncdelValue);

    echo(kLabelExclude, settings.excludeValue);
    if (isYes(settings.excludeValue)) {
        enforceExclusions = true;
        loadExclusionLists();  // may clear the flag again
    } else {
        enforceExclusions = false;
    }

    echo(kLabelInfo, settings.infoValue);
    balloonTips = isYes(settings.infoValue);

    String kilobytes = intToText(settings.deleteLogAtKB);
    kilobytes.append(kKilobyteSuffix);
    echo(kLabelDellog, kilobytes.orEmpty());

    // The start-up sequence applies the registration right after these.
    echo(kLabelStartup, settings.startupValue);
}

bool loadConfigurationFor(const wchar_t* exePath) {
    copyBounded(settings.exePath, exePath, kExePathCapacity);
    String path = besideExe(kConfigFileName);
    echo(kOpeningConfig, path.orEmpty());

    if (!pathExists(path)) {
        logLine(kNoConfigFound, LogInfo);
        createTemplate(path.orEmpty());
        logLine(kPleaseFillConfig, LogError);
        return false;
    }
    logLine(kConfigurationHeader, LogInfo);
    if (!readSettingsFile(path.orEmpty())) {
        logLine(kConfigOpenError, LogError);
        return false;
    }
    echoAndApplySettings();
    return true;
}

bool loadConfiguration() {
    wchar_t exePath[kExePathCapacity + 1] = {};
    GetModuleFileNameW(nullptr, exePath, kExePathCapacity);
    return loadConfigurationFor(exePath);
}
