// Listing one folder level, the one way every walk of the program reads a
// folder: FindFirstFileW/FindNextFileW in the long-path form. Each entry
// carries its attributes, its reparse tag and its times.
#pragma once

#include <windows.h>

#include "text/String.h"

struct FolderListing {
    HANDLE search;
    WIN32_FIND_DATAW entry;  // the current entry while the listing is open
    DWORD error;             // why openListing failed (GetLastError), else 0
};

// Starts listing `folder` (a plain path; a trailing backslash is added) and
// reads the first entry. False when the folder cannot be listed (nothing to
// close), also for a path that has no long form.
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
// The entry's reparse tag; 0 when it is no reparse point or has no tag
// (Wine's view of a Linux symbolic link).
inline DWORD reparseTagOf(const WIN32_FIND_DATAW& entry) {
    return isLinkEntry(entry) ? entry.dwReserved0 : 0;
}
