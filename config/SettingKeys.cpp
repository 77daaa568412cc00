#include "config/SettingKeys.h"

#include "base/FileOperations.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "config/ConfigTexts.h"
#include "config/Exclusions.h"
#include "config/Settings.h"
#include "text/LetterCase.h"

bool isYes(const wchar_t* value) { return compareTextIgnoreCase(value, kYes) == 0; }

static void protectTarget() { protectTargetFolder(settings.targetFolder.orEmpty()); }

static void showSimulationIcon() {
    if (!simulation) return;
    workingIconShown = false;
    setTrayIcon(IconSimulation);
}

static void loadExclusionsWhenEnforced() {
    if (enforceExclusions) loadExclusionLists();  // may clear the flag again
}

static const uint32_t kYesNoCapacity = 4;

// One maker per kind, so that each row below reads as its key, label, echo
// place and destination.
static constexpr SettingKey pathList(const wchar_t* key, const wchar_t* label, int echoOrder,
                                     StringList* list) {
    return SettingKey{key, PathListSetting, label, echoOrder, list, nullptr, nullptr, 0, nullptr, nullptr,
                      nullptr, nullptr};
}

static constexpr SettingKey path(const wchar_t* key, const wchar_t* label, int echoOrder, String* value,
                                 void (*afterEcho)()) {
    return SettingKey{key, PathSetting, label, echoOrder, nullptr, value, nullptr, 0, nullptr, nullptr,
                      nullptr, afterEcho};
}

static constexpr SettingKey yesNo(const wchar_t* key, const wchar_t* label, int echoOrder, wchar_t* text,
                                  std::atomic<bool>* flag, void (*afterEcho)() = nullptr) {
    return SettingKey{key, YesNoSetting, label, echoOrder, nullptr, nullptr, text, kYesNoCapacity, nullptr,
                      nullptr, flag, afterEcho};
}

static constexpr SettingKey number(const wchar_t* key, const wchar_t* label, int echoOrder,
                                   int32_t* value, const wchar_t* unit) {
    return SettingKey{key, NumberSetting, label, echoOrder, nullptr, nullptr, nullptr, 0, value, unit,
                      nullptr, nullptr};
}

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
};

const size_t kSettingKeyCount = sizeof kSettingKeys / sizeof kSettingKeys[0];
