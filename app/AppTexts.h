// The application's own texts: window, log list and start-up messages.
#pragma once

#include "base/BaseTexts.h"

constexpr const wchar_t* kWindowClassName = L"Quarnel";
constexpr const wchar_t* kAuthorLine = L"by Ostrel";

constexpr const wchar_t* kStartingMonitoring = L"Starting folders monitoring ";
constexpr const wchar_t* kMonitoringLockError = L"An error occurred while trying to lock the folders ";
constexpr const wchar_t* kMonitoringStarted = L"Folders monitoring started successfully";
// When a source folder could not be watched: kMonitoringStartedPartly + the
// folders watched + kMonitoringStartedOf + the folders configured +
// kMonitoringStartedFolders, "Folders monitoring started: 2 of 3 folders".
constexpr const wchar_t* kMonitoringStartedPartly = L"Folders monitoring started: ";
constexpr const wchar_t* kMonitoringStartedOf = L" of ";
constexpr const wchar_t* kMonitoringStartedFolders = L" folders";
constexpr const wchar_t* kSyncRefusedInSimulation =
    L"The synchronization cannot start while the program is in simulation mode";

// The shell's registered message for a restarted notification area.
constexpr const wchar_t* kTaskbarCreatedMessage = L"TaskbarCreated";

// The progress line above the status band: during a run "Synchronizing " +
// the source folder + ": " + the counts; after it the counts + " in " + the
// time taken. Counts: N files checked, N copied, N updated, N deleted.
constexpr const wchar_t* kProgressSynchronizing = L"Synchronizing ";
constexpr const wchar_t* kProgressFolderEnd = L": ";
constexpr const wchar_t* kProgressChecked = L" files checked, ";
constexpr const wchar_t* kProgressCopied = L" copied, ";
constexpr const wchar_t* kProgressUpdated = L" updated, ";
constexpr const wchar_t* kProgressDeleted = L" deleted";
constexpr const wchar_t* kProgressTook = L" in ";

// The tray icon's tooltip: the program, a dash and its state.
constexpr const wchar_t* kTipProgram = L"Quarnel \u2014 ";
constexpr const wchar_t* kTipMirroring = L"mirroring ";
constexpr const wchar_t* kTipOneFolderTo = L" folder to ";
constexpr const wchar_t* kTipFoldersTo = L" folders to ";
constexpr const wchar_t* kTipNoSourceFolder = L"no source folder configured";
constexpr const wchar_t* kTipSimulation = L"simulation mode: changes are reported, not made";
constexpr const wchar_t* kTipTargetMissing = L"target folder missing";
constexpr const wchar_t* kTipDeletionsHeld = L"deletions held: apply or discard them from the menu";
constexpr const wchar_t* kTipSynchronizing = L"synchronizing: ";
constexpr const wchar_t* kTipFilesChecked = L" files checked";
