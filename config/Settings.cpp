#include "config/Settings.h"

// Written by the configuration load on the UI thread before any worker
// starts; only read afterwards.
Settings settings;

void resetSettings() {
    settings.exePath[0] = 0;
    settings.sourceFolders.clear();
    settings.targetFolder[0] = 0;
    settings.logValue[0] = 0;
    settings.infoValue[0] = 0;
    settings.startupValue[0] = 0;
    settings.dummyValue[0] = 0;
    settings.keepdirnameValue[0] = 0;
    settings.syncValue[0] = 0;
    settings.syncdelValue[0] = 0;
    settings.excludeValue[0] = 0;
    settings.deleteLogAtKB = 0;
}
