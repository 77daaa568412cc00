// The application shell's own texts: window, log and start-up messages.
#pragma once

constexpr const wchar_t* kWindowClassName = L"Quarnel";
// Also the first line of the log list, and the title that deleteWithRetry puts back when it is
// done.
constexpr const wchar_t* kProgramTitle = L"Quarnel 1.8b";
constexpr const wchar_t* kAuthorLine = L"by Ostrel";
constexpr const wchar_t* kCopyingTitle = L"Copying Please Wait....";
// setMainWindowTitle may keep just the pointer until the UI thread takes it, so a title must be a
// literal like these, not a buffer that is freed or reused.
constexpr const wchar_t* kDeletingTitle = L"Deleting Please Wait....";

constexpr const wchar_t* kMessageCaption = L"Message";
constexpr const wchar_t* kBalloonTitle = L"Quarnel";
constexpr const wchar_t* kLogFontFace = L"Times New Roman";

constexpr const wchar_t* kStartingMonitoring = L"Starting folders monitoring ";
// Logged when startMonitoring returns nonzero, just before the window is destroyed.
constexpr const wchar_t* kMonitoringLockError = L"An error occurred while trying to lock the folders ";
constexpr const wchar_t* kMonitoringStarted = L"Folders monitoring started successfully";
constexpr const wchar_t* kSyncRefusedInSimulation =
    L"The synchronization cannot start while the program is in simulation mode";

// The shell's registered message for a restarted notification area.
constexpr const wchar_t* kTaskbarCreatedMessage = L"TaskbarCreated";
