// The Run-key value "Quarnel" that starts the program with Windows.
#pragma once

#include <windows.h>

bool regValueExists(HKEY root, const wchar_t* subkey, const wchar_t* valueName);
bool regSetString(HKEY root, const wchar_t* subkey, const wchar_t* valueName, const wchar_t* text);
bool regDeleteValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName);

// Makes the registry agree with the startup setting.
void applyStartupRegistration(bool startupIsYes);
