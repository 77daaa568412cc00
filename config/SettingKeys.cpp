#include "config/SettingKeys.h"

#include "base/Archive.h"
#include "base/HeldDeletions.h"
#include "base/StateFlags.h"
#include "base/TargetGuard.h"
#include "base/TrayIcon.h"
#include "config/ConfigTexts.h"
#include "config/Exclusions.h"
#include "config/Settings.h"
#include "text/LetterCase.h"

bool isYes(const wchar_t* value) { return compareTextIgnoreCase(value, kYes) == 0; }

bool numberOutOfRange(const SettingKey& setting) {
    if (setting.kind != NumberSetting || setting.highest == 0) return false;
    return *setting.number > setting.highest;
}

static void protectTarget() { protectTargetFolder(settings.targetFolder.orEmpty()); }

static void showSimulationIcon() {
    if (!simulation) return;
    workingIconShown = false;
    setTrayIcon(IconSimulation);
}

// The archive and the deletion limit are the ground's (every delete and
// overwrite goes through the file operations): handed down once read.
static void handArchiveDown() {
    setArchive(settings.archiveFolder.orEmpty(), settings.targetFolder.orEmpty(), settings.archiveDays);
}

static void handDeleteLimitDown() { setDeleteLimit(settings.deleteLimit); }

static void loadExclusionsWhenEnforced() {
    if (enforceExclusions) loadExclusionLists();  // may clear the flag again
}

static const uint32_t kYesNoCapacity = 4;

// One maker per kind, so that each row below reads as its key, label, echo
// place and destination.
static constexpr SettingKey pathList(const wchar_t* key, const wchar_t* label, int echoOrder,
                                     StringList* list) {
    return SettingKey{key, PathListSetting, label, echoOrder, list, nullptr, nullptr, 0, nullptr, nullptr,
                      0, 0, nullptr, 0, nullptr, nullptr};
}

static constexpr SettingKey path(const wchar_t* key, const wchar_t* label, int echoOrder, String* value,
                                 void (*afterEcho)()) {
    return SettingKey{key, PathSetting, label, echoOrder, nullptr, value, nullptr, 0, nullptr, nullptr,
                      0, 0, nullptr, 0, nullptr, afterEcho};
}

static constexpr SettingKey yesNo(const wchar_t* key, const wchar_t* label, int echoOrder, wchar_t* text,
                                  std::atomic<bool>* flag, void (*afterEcho)() = nullptr) {
    return SettingKey{key, YesNoSetting, label, echoOrder, nullptr, nullptr, text, kYesNoCapacity, nullptr,
                      nullptr, 0, 0, nullptr, 0, flag, afterEcho};
}

// Any value the field holds; one past it is taken as the largest it holds.
static constexpr SettingKey number(const wchar_t* key, const wchar_t* label, int echoOrder,
                                   int32_t* value, const wchar_t* unit) {
    return SettingKey{key, NumberSetting, label, echoOrder, nullptr, nullptr, nullptr, 0, value, unit,
                      0, 0, nullptr, 0, nullptr, nullptr};
}

// A number up to `highest` (a larger one is refused at start; 0 or less
// turns the setting off, as it always has), whose
// absence, and whose empty or non-decimal value, stand for values of their
// own; 0 is echoed as `zeroText`.
static constexpr SettingKey numberInRange(const wchar_t* key, const wchar_t* label, int echoOrder,
                                          int32_t* value, const wchar_t* unit, int32_t highest,
                                          int32_t whenAbsent, int32_t whenNotANumber, const wchar_t* zeroText,
                                          void (*afterEcho)()) {
    return SettingKey{key, NumberSetting, label, echoOrder, nullptr, nullptr, nullptr, 0, value, unit,
                      whenAbsent, whenNotANumber, zeroText, highest, nullptr, afterEcho};
}

static const int32_t kDefaultArchiveDays = 30;
static const int32_t kDefaultDeleteLimit = 1000;
static const int32_t kDefaultVerifyMinutes = 60;
// The ranges of the keys added after the first eleven: a hundred years of
// day folders, more items than any target holds, a year between
// verifications. A number beyond is a typing mistake, not a wish.
static const int32_t kMostArchiveDays = 36500;
static const int32_t kMostDeleteLimit = 1000000000;
static const int32_t kMostVerifyMinutes = 525600;

const SettingKey kSettingKeys[] = {
    pathList(kKeySource, kLabelSource, 0, &settings.sourceFolders),
    path(kKeyDest, kLabelDest, 1, &settings.targetFolder, protectTarget),
    yesNo(kKeyLog, kLabelLog, 2, settings.logValue, &logToFile),
    yesNo(kKeyInfo, kLabelInfo, 8, settings.infoValue, &balloonTips),
    yesNo(kKeyStartup, kLabelStartup, 10, settings.startupValue, nullptr),  // applied by the start-up
    yesNo(kKeyDummy, kLabelDummy, 3, settings.dummyValue, &simulation, showSimulationIcon),
    number(kKeyDellog, kLabelDellog, 9, &settings.deleteLogAtKB, kKilobyteSuffix),
    yesNo(kKeyKeepdirname, kLabelKeepdirname, 4, settings.keepdirnameValue, &keepFolderNames),
    yesNo(kKeySync, kLabelSync, 5, settings.syncValue, &syncAtStart),
    yesNo(kKeySyncdel, kLabelSyncdel, 6, settings.syncdelValue, &skipDeleteSync),
    yesNo(kKeyExclude, kLabelExclude, 7, settings.excludeValue, &enforceExclusions,
          loadExclusionsWhenEnforced),
    // Added after the first eleven, which keep their order and their echo.
    // A configuration without these lines behaves as one from before them:
    // no archive, and no deletion ever held (a deletelimit line without a
    // number, as the template writes it, holds above 1,000).
    path(kKeyArchive, kLabelArchive, 11, &settings.archiveFolder, nullptr),
    numberInRange(kKeyArchivedays, kLabelArchivedays, 12, &settings.archiveDays, kDaysSuffix, kMostArchiveDays,
                  kDefaultArchiveDays, kDefaultArchiveDays, kForEver, handArchiveDown),
    numberInRange(kKeyDeletelimit, kLabelDeletelimit, 13, &settings.deleteLimit, kItemsSuffix, kMostDeleteLimit, 0,
                  kDefaultDeleteLimit, kNoLimit, handDeleteLimitDown),
    // Every 60 minutes, also for the template's empty line; "no" and 0 turn it off.
    numberInRange(kKeyVerify, kLabelVerify, 14, &settings.verifyMinutes, kMinutesSuffix, kMostVerifyMinutes,
                  kDefaultVerifyMinutes, kDefaultVerifyMinutes, kVerifyOff, nullptr),
};

const size_t kSettingKeyCount = sizeof kSettingKeys / sizeof kSettingKeys[0];

void applyDefaultSettings() {
    for (size_t i = 0; i < kSettingKeyCount; ++i) {
        const SettingKey& setting = kSettingKeys[i];
        if (setting.list) setting.list->clear();
        if (setting.path) setting.path->release();
        if (setting.text) setting.text[0] = 0;
        if (setting.number) *setting.number = setting.whenAbsent;
    }
    settings.timeTolerance = 0;  // decided once the settings are echoed
    protectTarget();
    handArchiveDown();
    handDeleteLimitDown();
}
