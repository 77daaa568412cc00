// The Run-key value "Quarnel": added when the startup setting asks for it and
// it is missing, removed when the setting does not ask for it and it is there.
#include "config/StartupRegistration.h"

#include <cwchar>

#include "config/ConfigTexts.h"
#include "config/Settings.h"
#include "base/Log.h"

static bool openKey(HKEY root, const wchar_t* subkey, REGSAM access, HKEY& key) {
    return RegOpenKeyExW(root, subkey, 0, access, &key) == ERROR_SUCCESS;
}

bool regValueExists(HKEY root, const wchar_t* subkey, const wchar_t* valueName) {
    HKEY key;
    if (!openKey(root, subkey, KEY_READ, key)) return false;
    bool found = RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

bool regSetString(HKEY root, const wchar_t* subkey, const wchar_t* valueName, const wchar_t* text) {
    HKEY key;
    if (!openKey(root, subkey, KEY_SET_VALUE, key)) return false;
    // The whole string with its terminating zero.
    DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
    bool written = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                  bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

bool regDeleteValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName) {
    HKEY key;
    if (!openKey(root, subkey, KEY_WRITE, key)) return false;
    bool deleted = RegDeleteValueW(key, valueName) == ERROR_SUCCESS;
    RegCloseKey(key);
    return deleted;
}

void applyStartupRegistration(bool startupIsYes) {
    bool registered = regValueExists(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName);
    if (startupIsYes && !registered) {
        if (regSetString(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, settings.exePath)) {
            logLine(kStartupInstalled, LogInfo);
        } else {
            logLine(kStartupInstallError, LogError);
        }
    } else if (!startupIsYes && registered) {
        if (regDeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName)) {
            logLine(kStartupRemoved, LogInfo);
        } else {
            logStatus(kStartupRemoveError, LogError);  // the status band, not the list
        }
    }
}
