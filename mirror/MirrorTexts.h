// What the event processor tells the user.
#pragma once

#include "sync/SyncTexts.h"  // the item lines the processor shares with the reconciliation

// The event processor.
// "The copy of the file " + source path + " was postponed"
constexpr const wchar_t* kPostponedStart = L"The copy of the file ";
constexpr const wchar_t* kPostponedEnd = L" was postponed";
// "The file " + old target path + " was renamed to " + new target path
constexpr const wchar_t* kRenamedTo = L" was renamed to ";
// A rename repeated by copying the item under its new name from the source
// (the old name never reached the target): "The file " + old target path +
// " was renamed to " + new target path + " by copying it"
constexpr const wchar_t* kRenamedByCopying = L" by copying it";
// The same copy failed: "Error : the file " + old target + " was not renamed
// to " + new target + " trying to copy " + " : FAILED"
constexpr const wchar_t* kNotRenamedTo = L" was not renamed to ";
constexpr const wchar_t* kTryingToCopy = L" trying to copy ";
constexpr const wchar_t* kFallbackFailed = L" : FAILED";

constexpr const wchar_t* kBadRecord = L"Error while processing a list element";
constexpr const wchar_t* kTargetFolderMissing = L"Fatal Error: Target folder does not exist";
