// The Run-key value "Quarnel" that starts the program with Windows: the exe
// path in quotes, in the machine's Run key, or in the user's own where the
// machine's cannot be written (a standard user, an administrator without
// elevation).
#pragma once

#include <windows.h>

#include "text/String.h"

bool regValueExists(HKEY root, const wchar_t* subkey, const wchar_t* valueName);
bool regSetString(HKEY root, const wchar_t* subkey, const wchar_t* valueName, const wchar_t* text);
bool regDeleteValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName);

// The two Run keys the value may live in, the machine's first.
struct RunKeyPlaces {
    HKEY machineRoot;
    const wchar_t* machineKey;
    HKEY userRoot;
    const wchar_t* userKey;
};

// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, each ...\CurrentVersion\Run.
RunKeyPlaces runKeyPlaces();

// "exe path", quoted so that a path with blanks cannot start another program.
String runValueText();

// Makes the registry agree with the startup setting: adds the value where it
// is in neither key, removes it from both where the setting is off.
void applyStartupRegistration(bool startupIsYes);
void applyStartupRegistrationIn(const RunKeyPlaces& places, bool startupIsYes);
