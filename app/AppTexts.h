// The application's own texts: window, log list and start-up messages.
#pragma once

#include "base/BaseTexts.h"

constexpr const wchar_t* kWindowClassName = L"Quarnel";
constexpr const wchar_t* kAuthorLine = L"by Ostrel";
constexpr const wchar_t* kLogFontFace = L"Times New Roman";

constexpr const wchar_t* kStartingMonitoring = L"Starting folders monitoring ";
constexpr const wchar_t* kMonitoringLockError = L"An error occurred while trying to lock the folders ";
constexpr const wchar_t* kMonitoringStarted = L"Folders monitoring started successfully";
constexpr const wchar_t* kSyncRefusedInSimulation =
    L"The synchronization cannot start while the program is in simulation mode";

// The shell's registered message for a restarted notification area.
constexpr const wchar_t* kTaskbarCreatedMessage = L"TaskbarCreated";
