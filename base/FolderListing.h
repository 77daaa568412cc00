// Listing one folder level, the one way every walk of the program reads a
// folder: the folder opened in its long-path form and read in large blocks
// (GetFileInformationByHandleEx, the full directory information: no short
// names), each entry handed out as a find gives it, with its attributes, its
// reparse tag, its size and its times. Failures are those of a find of the
// folder's entries (ERROR_PATH_NOT_FOUND for a missing folder).
#pragma once

#include <windows.h>

#include "text/String.h"

struct FolderListing {
    HANDLE folder;
    WIN32_FIND_DATAW entry;  // the current entry while the listing is open
    DWORD error;             // why openListing failed (GetLastError), else 0
    char* block;             // the entries of the last read
    DWORD next;              // where the next entry lies in the block
    bool more;               // the folder may hold entries beyond the block
    bool skipDots;           // a root: its dot entries are not handed out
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

// A link is a reparse point whose tag is a name surrogate (symbolic links,
// junctions, mount points): what lies behind it is another place. A reparse
// point without a tag is one too: Wine shows a Linux symbolic link to a folder
// that way. Other reparse points (cloud placeholders, deduplicated files) are
// files and folders like any other.
bool isLinkReparse(DWORD attributes, DWORD tag);

// The entry's reparse tag; 0 when it is no reparse point or has no tag.
inline DWORD reparseTagOf(const WIN32_FIND_DATAW& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? entry.dwReserved0 : 0;
}
inline bool isLinkEntry(const WIN32_FIND_DATAW& entry) {
    return isLinkReparse(entry.dwFileAttributes, entry.dwReserved0);
}

// The attributes and reparse tag of one item, from its own directory entry
// (a reparse point's tag is read only when the attributes show one).
// False when the item cannot be read.
bool readLinkFacts(const String& longForm, DWORD& attributes, DWORD& tag);
