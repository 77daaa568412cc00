// Listing one folder level with FindFirstFileW/FindNextFileW, in the long-path
// form, and the case-folded keys under which the walks compare names.
#pragma once

#include <string>

#include <windows.h>

#include "text/String.h"

struct FolderListing {
    HANDLE search;
    WIN32_FIND_DATAW entry;  // the current entry while the listing is open
    DWORD error;             // why openListing failed (GetLastError), else 0
};

// Starts listing `folder` (a plain path ending with a backslash) and reads
// the first entry. False when the folder cannot be listed (nothing to close).
bool openListing(FolderListing& listing, const String& folder);
// Moves to the next entry; false at the end.
bool nextListingEntry(FolderListing& listing);
void closeListing(FolderListing& listing);  // safe to call twice

bool isDotEntry(const wchar_t* name);  // "." or ".."
inline bool isFolderEntry(const WIN32_FIND_DATAW& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
// A junction or symbolic link: the walks never descend into one, so that no
// walk leaves the tree it was given.
inline bool isLinkEntry(const WIN32_FIND_DATAW& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The text upper-cased by the user's language rules (CharUpperW), as a key
// for names and paths compared ignoring case.
std::wstring caseKey(const wchar_t* text, size_t length);
inline std::wstring caseKey(const std::wstring& text) { return caseKey(text.data(), text.size()); }

// True when `folder` (ending with a backslash) is the target root of the walk
// or the configured target folder, ignoring case. The walks never enter it: a
// target inside a source folder would otherwise be copied into itself level
// after level.
bool isTargetFolder(const String& folder, const String& targetRoot);
