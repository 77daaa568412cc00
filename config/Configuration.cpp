// Loading config.ini: the file's lines into Settings, then every setting
// echoed to the log with its label, each setting's flag set as it is echoed.
#include "config/Configuration.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "config/ConfigTexts.h"
#include "config/ExeFolder.h"
#include "config/LineReader.h"
#include "config/NearestKey.h"
#include "config/PathNormalisation.h"
#include "config/SettingKeys.h"
#include "config/Settings.h"
#include "config/SettingsReader.h"
#include "config/TimeTolerance.h"
#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "text/LetterCase.h"
#include "text/Text.h"
#include "text/TextSearch.h"

static const uint32_t kExePathCapacity = 2048;

static void applySourceList(StringList& list, const wchar_t* line, uint32_t position) {
    uint32_t length = static_cast<uint32_t>(wcslen(line));
    while (position < length) {
        std::optional<String> folder = nextToken(line, L';', position);
        if (!folder) break;
        list.append(*folder);
    }
}

// A plain decimal number with an optional leading minus.
static bool isDecimal(const wchar_t* text) {
    if (text && *text == L'-') ++text;
    if (!text || !*text) return false;
    for (; *text; ++text) {
        if (*text < L'0' || *text > L'9') return false;
    }
    return true;
}

// The echo's word for 0 reads as 0 too (verify=no turns the verification off).
static int32_t numberOf(const SettingKey& setting, const std::optional<String>& value) {
    if (value && setting.zeroText && compareTextIgnoreCase(value->orEmpty(), setting.zeroText) == 0) return 0;
    if (!value || !isDecimal(value->orEmpty())) return setting.whenNotANumber;
    return textToInt(value->orEmpty());
}

bool applySettingLine(const wchar_t* line) {
    for (size_t i = 0; i < kSettingKeyCount; ++i) {
        const SettingKey& setting = kSettingKeys[i];
        uint32_t position = 0;
        if (findKey(line, setting.key, false, 0, L'=', position) < 0) continue;
        if (setting.kind == PathListSetting) {
            applySourceList(*setting.list, line, position);
            return true;
        }
        // One value: up to the next ";" or the end of the line, blanks kept.
        std::optional<String> value = nextToken(line, L';', position);
        if (setting.kind == NumberSetting) {
            *setting.number = numberOf(setting, value);
        } else if (value && setting.kind == PathSetting) {
            *setting.path = *value;  // whole, however long
        } else if (value) {
            copyBounded(setting.text, value->orEmpty(), setting.capacity);
        }
        return true;
    }
    return false;
}

// The lines of the last reading that hold no setting: the first few with
// their numbers, and how many there were. Written and read by the thread
// that loads the configuration (the UI thread at start).
struct LineWithoutSetting {
    uint32_t number;  // from 1, as an editor counts the lines
    String text;
};
static const size_t kLinesWithoutSettingShown = 10;
static std::vector<LineWithoutSetting> linesWithoutSetting;
static uint32_t linesWithoutSettingCount = 0;

// Nothing but blanks, control characters or byte-order marks: no mistake.
static bool isBlankLine(const String& line) {
    for (uint32_t i = 0; i < line.length(); ++i) {
        wchar_t c = line.charAt(i);
        if (c > L' ' && c != L'\xFEFF') return false;
    }
    return true;
}

static void noteLineWithoutSetting(uint32_t number, const String& line) {
    if (isBlankLine(line)) return;
    ++linesWithoutSettingCount;
    if (linesWithoutSetting.size() < kLinesWithoutSettingShown) linesWithoutSetting.push_back({number, line});
}

bool readSettingsFile(const wchar_t* path) {
    HANDLE file = openFile(path, GENERIC_READ, FILE_SHARE_READ, false);
    if (!file) return false;
    // The lines are read over the defaults: a number without a line for its
    // key has a value of its own (30 archive days), not the 0 it starts from.
    applyDefaultSettings();
    linesWithoutSetting.clear();
    linesWithoutSettingCount = 0;
    LineReader reader;
    beginLineReader(reader, file);
    String line;
    for (uint32_t number = 1; readLine(reader, line) == LineRead; ++number) {
        if (!applySettingLine(line.orEmpty())) noteLineWithoutSetting(number, line);
    }
    CloseHandle(file);
    return true;
}

// "Line 1 of config.ini holds no setting: sorce=C:\Data (did you mean
// source=?)" for each line noted, then how many more there were. A long line
// is shown by its start.
static void reportLinesWithoutSetting() {
    for (const LineWithoutSetting& noted : linesWithoutSetting) {
        String shown(noted.text.orEmpty(), std::min(noted.text.length(), kShownLineCharacters));
        if (noted.text.length() > kShownLineCharacters) shown.append(kLineCut);
        String report = joinTexts({kLineWithoutSettingBefore, uintToText(noted.number).orEmpty(),
                                   kLineWithoutSettingMiddle, shown.orEmpty()});
        const wchar_t* key = nearestKey(noted.text.orEmpty());
        if (key) report.append(joinTexts({kDidYouMeanBefore, key, kDidYouMeanAfter}));
        logLine(report, LogError);
    }
    uint32_t more = linesWithoutSettingCount - static_cast<uint32_t>(linesWithoutSetting.size());
    if (more == 0) return;
    String count = uintToText(more);
    count.append(more == 1 ? kOneMoreLineWithoutSetting : kMoreLinesWithoutSetting);
    logLine(count, LogError);
}

// A path that can be used takes its normalised form; one that cannot keeps
// the text as written, for the echo and for the check that refuses it.
static void normalise(String& path) {
    NormalisedPath normalised = normalisedPath(path);
    if (normalised.problem == PathUsable) path = normalised.path;
}

void normaliseConfiguredPaths() {
    for (size_t i = 0; i < kSettingKeyCount; ++i) {
        const SettingKey& setting = kSettingKeys[i];
        if (setting.kind == PathListSetting) {
            for (uint32_t k = 0; k < setting.list->count(); ++k) normalise(setting.list->get(k));
        } else if (setting.kind == PathSetting && !setting.path->isEmpty()) {
            normalise(*setting.path);
        }
    }
}

// A new config.ini: every key with an empty value, one a line, in the order
// of the table, as UTF-16LE with its byte-order mark. Read back, it sets
// nothing, like an empty file.
static void createTemplate(const wchar_t* path) {
    HANDLE file = openFile(path, GENERIC_WRITE, 0, true);
    if (!file) return;
    String text(L"\xFEFF");
    for (size_t i = 0; i < kSettingKeyCount; ++i) {
        text.append(kSettingKeys[i].key);
        text.append(L"=\r\n");
    }
    DWORD written = 0;
    WriteFile(file, text.orEmpty(), text.length() * sizeof(wchar_t), &written, nullptr);
    CloseHandle(file);
}

static void echoValue(const SettingKey& setting) {
    switch (setting.kind) {
    case PathListSetting:
        for (uint32_t i = 0; i < setting.list->count(); ++i) {
            String item = setting.list->get(i);
            logLine(item.orEmpty(), LogInfo);
        }
        break;
    case PathSetting:
        logLine(*setting.path, LogInfo);
        break;
    case NumberSetting: {
        if (setting.zeroText && *setting.number <= 0) {
            logLine(setting.zeroText, LogInfo);
            break;
        }
        String value = intToText(*setting.number);
        value.append(setting.unit);
        logLine(value, LogInfo);
        break;
    }
    default:
        logLine(setting.text, LogInfo);
        break;
    }
}

// In the echo's order; each flag is set right after its own lines, so that
// the outlets it turns on (log file, balloons) take the lines that follow.
static void echoAndApplySettings() {
    for (int order = 0; order < static_cast<int>(kSettingKeyCount); ++order) {
        for (size_t i = 0; i < kSettingKeyCount; ++i) {
            const SettingKey& setting = kSettingKeys[i];
            if (setting.echoOrder != order) continue;
            logLine(setting.label, LogInfo);
            echoValue(setting);
            if (setting.flag) *setting.flag = isYes(setting.text);
            if (setting.afterEcho) setting.afterEcho();
        }
    }
}

bool loadConfigurationFor(const wchar_t* exePath) {
    copyBounded(settings.exePath, exePath, kExePathCapacity);
    String path = besideExe(kConfigFileName);
    logLine(kOpeningConfig, LogInfo);
    logLine(path, LogInfo);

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
    normaliseConfiguredPaths();  // once: everything after uses these forms
    echoAndApplySettings();
    decideTimeTolerance();  // echoed after the settings
    // After the echo, so that log.txt (and the balloons) have them when asked for.
    reportLinesWithoutSetting();
    return true;
}

bool loadConfiguration() {
    wchar_t exePath[kExePathCapacity + 1] = {};
    GetModuleFileNameW(nullptr, exePath, kExePathCapacity);
    return loadConfigurationFor(exePath);
}
