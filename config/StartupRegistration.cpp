// The Run-key value "Quarnel": added when the startup setting asks for it and
// it is missing, removed when the setting does not ask for it and it is there.
#include "config/StartupRegistration.h"

#include <cwchar>

#include "config/ConfigTexts.h"
#include "config/Settings.h"
#include "base/Log.h"
#include "text/LetterCase.h"

// Small helpers each make one registry request and answer with a plain bool; the routines below
// them use these to bring two Run keys in line with the startup setting. Both adding and removing
// look for the value first, so a repeated call finds nothing left to do. The value's text comes
// from settings.exePath, which must be filled in before the setting is applied. Outcomes are only
// logged, not returned.
static bool openKey(HKEY root, const wchar_t* subkey, REGSAM access, HKEY& key) {
    return RegOpenKeyExW(root, subkey, 0, access, &key) == ERROR_SUCCESS;
}

// True for a value of any type, since neither type nor data is asked for. A key that cannot be
// opened gives false, just like a missing value.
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

static bool regGetString(HKEY root, const wchar_t* subkey, const wchar_t* valueName, String& text) {
    DWORD bytes = 0;
    if (RegGetValueW(root, subkey, valueName, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
        return false;
    }
    // One character more than the size calls for, all zero: 20 bytes give 10 + 1 characters. If
    // the value has grown since its size was read, the second call fails and the buffer is dropped
    // unread.
    wchar_t* buffer = new wchar_t[bytes / sizeof(wchar_t) + 1]();
    bool read = RegGetValueW(root, subkey, valueName, RRF_RT_REG_SZ, nullptr, buffer, &bytes) == ERROR_SUCCESS;
    if (read) text = String(buffer);
    delete[] buffer;
    return read;
}

RunKeyPlaces runKeyPlaces() { return RunKeyPlaces{HKEY_LOCAL_MACHINE, kRunKey, HKEY_CURRENT_USER, kRunKey}; }

String runValueText() {
    String text(L"\"");
    text.append(settings.exePath);
    text.appendChar(L'"');
    return text;
}

// An entry of this exe that an earlier version wrote without quotes gets
// them; any other entry is left as it is.
static void quoteOwnEntry(HKEY root, const wchar_t* subkey) {
    String data;
    if (!regGetString(root, subkey, kRunValueName, data)) return;
    // An entry already in quotes differs from the bare path, and so does one with arguments, so
    // neither is rewritten.
    if (compareTextIgnoreCase(data.orEmpty(), settings.exePath) != 0) return;
    if (regSetString(root, subkey, kRunValueName, runValueText().orEmpty())) logLine(kStartupInstalled, LogInfo);
}

static void addEntry(const RunKeyPlaces& places) {
    bool inMachineKey = regValueExists(places.machineRoot, places.machineKey, kRunValueName);
    bool inUserKey = regValueExists(places.userRoot, places.userKey, kRunValueName);
    if (inMachineKey) quoteOwnEntry(places.machineRoot, places.machineKey);
    if (inUserKey) quoteOwnEntry(places.userRoot, places.userKey);
    // An entry of this name that points to another exe counts too: no second one is added beside
    // it.
    if (inMachineKey || inUserKey) return;
    String value = runValueText();
    if (regSetString(places.machineRoot, places.machineKey, kRunValueName, value.orEmpty())) {
        logLine(kStartupInstalled, LogInfo);
    } else if (regSetString(places.userRoot, places.userKey, kRunValueName, value.orEmpty())) {
        logLine(kStartupInstalledForUser, LogInfo);
    } else {
        logLine(kStartupInstallError, LogError);
    }
}

// From both keys, so that an entry of either kind is gone.
static void removeEntries(const RunKeyPlaces& places) {
    bool removed = false;
    bool failed = false;
    const HKEY roots[] = {places.machineRoot, places.userRoot};
    const wchar_t* const subkeys[] = {places.machineKey, places.userKey};
    for (int i = 0; i < 2; ++i) {
        // RegDeleteValueW reports an error for a missing value, so an absent one is skipped and
        // not taken for a failure.
        if (!regValueExists(roots[i], subkeys[i], kRunValueName)) continue;
        if (regDeleteValue(roots[i], subkeys[i], kRunValueName)) {
            removed = true;
        } else {
            failed = true;
        }
    }
    // A failure outweighs a success: with the user's entry deleted and the machine's refused, only
    // the error is shown. With no entry in either key nothing is logged.
    if (failed) {
        logStatus(kStartupRemoveError, LogError);  // the status band, not the list
    } else if (removed) {
        logLine(kStartupRemoved, LogInfo);
    }
}

void applyStartupRegistrationIn(const RunKeyPlaces& places, bool startupIsYes) {
    if (startupIsYes) {
        addEntry(places);
    } else {
        removeEntries(places);
    }
}

void applyStartupRegistration(bool startupIsYes) { applyStartupRegistrationIn(runKeyPlaces(), startupIsYes); }
