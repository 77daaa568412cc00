#include "config/Settings.h"

#include "base/Archive.h"
#include "base/HeldDeletions.h"
#include "base/TargetGuard.h"
#include "config/SettingKeys.h"

// Written by the configuration load on the UI thread before any worker
// starts; only read afterwards.
Settings settings;

void resetSettings() {
    settings.exePath[0] = 0;
    for (size_t i = 0; i < kSettingKeyCount; ++i) {
        const SettingKey& setting = kSettingKeys[i];
        if (setting.list) setting.list->clear();
        if (setting.path) setting.path->release();
        if (setting.text) setting.text[0] = 0;
        if (setting.number) *setting.number = setting.whenAbsent;
    }
    settings.timeTolerance = 0;
    protectTargetFolder(settings.targetFolder.orEmpty());
    setArchive(L"", L"", 0);
    setDeleteLimit(0);
}
