// Folder listings read ahead of a walk, by a few threads of their own.
//
// A walk needs the listing of every folder it enters, on both sides. Under
// Wine each listing waits for several round trips to the wineserver, and a
// process reads one folder at a time, so a walk that lists as it goes spends
// most of its time waiting; meanwhile these threads list the folders it will
// enter next. The walk says which (the subfolders of the level in hand, in
// the order it will enter them, before anything it asked for earlier: its
// order is depth first) and takes each listing when it gets there; a listing
// not read yet it reads itself. What a listing holds is what the walk would
// have read at that moment: the walk writes into a folder only after it has
// taken its listing.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "text/String.h"

struct ListedEntry {
    std::wstring name;
    DWORD attributes;
    DWORD tag;  // the reparse tag; 0 when none
    FILETIME lastWrite;
};

struct Listing {
    bool listed;  // false: the folder could not be listed
    DWORD error;  // why not (the listing's GetLastError)
    std::vector<ListedEntry> entries;  // in the order the system lists them, "." and ".." included
};

inline bool isFolderEntry(const ListedEntry& entry) {
    return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

struct ListingsAhead;

// Starts the threads; null when none could be started (takeListing then
// lists every folder itself).
ListingsAhead* startListingsAhead();
// The folders (plain paths) the walk will take next, in that order: before
// everything asked for earlier (a walk depth first), or after it.
void listAhead(ListingsAhead* ahead, const std::vector<String>& folders, bool beforeEarlier = true);
// The folder's listing: read ahead, or read now.
Listing takeListing(ListingsAhead* ahead, const String& folder);
// Ends the threads (a listing under way is finished first) and frees everything.
void stopListingsAhead(ListingsAhead* ahead);

// One folder listed on the calling thread.
Listing listFolder(const String& folder);
