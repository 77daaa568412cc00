// A record of everything in a folder tree (attributes, sizes, times and
// contents), for showing that a folder nobody may touch was left alone.
#pragma once

#include <map>
#include <string>

struct FolderSnapshot {
    std::map<std::wstring, std::string> items;  // relative path -> what it holds
    bool operator==(const FolderSnapshot& other) const { return items == other.items; }
};

FolderSnapshot snapshotOf(const std::wstring& root);
