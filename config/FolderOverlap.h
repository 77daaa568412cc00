// Whether two folders overlap: one is the other or lies inside it. Two tests,
// and the folders overlap when either says so:
//  - by text: whole path components, letter case ignored (C:\data and
//    C:\data2 do not overlap; C:\ holds every folder of its drive);
//  - by file identity (volume serial number + file index): the deepest folder
//    of each path that exists is taken as the file system resolves it (8.3
//    short names, mapped or substituted drives, junctions and links on the way
//    all resolved), and one lies inside the other when the other's deepest
//    existing folder is that folder or one above it. What does not exist yet
//    is compared by text below it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/String.h"

struct FileIdentity {
    uint32_t volume;
    uint64_t index;
    bool known;  // the folder exists and its identity could be read
};

// A folder as the overlap tests see it. Components are upper-cased, the root
// first (C: or \\SERVER\SHARE).
struct FolderPlace {
    String text;                           // as written: the text test
    std::vector<std::wstring> components;  // as written
    std::vector<std::wstring> resolved;    // the deepest existing folder resolved, then the rest as written
    std::vector<FileIdentity> identities;  // identities[k]: the first k + 1 resolved components
};

// Opened as the path is given, links followed (the handle is that of where
// the path leads): its identity (unknown when it cannot be opened), and the
// plain path the file system resolves it to (\\?\C:\... and \\?\UNC\...
// without their prefixes; empty when it cannot tell).
FileIdentity folderIdentity(const wchar_t* path);
std::wstring resolvedFolderPath(const wchar_t* path);

// Looks at the file system (a few opens per level of the path).
FolderPlace folderPlace(const String& folder);
FolderPlace textPlace(const String& folder);  // components only: the text test

bool placesOverlap(const FolderPlace& a, const FolderPlace& b);

bool foldersOverlapByText(const String& a, const String& b);
bool foldersOverlapByIdentity(const String& a, const String& b);
bool foldersOverlap(const String& a, const String& b);  // either
