/*
 * Walks a folder tree depth first and writes one text record per item into a map, so two snapshots
 * are equal only if paths, attributes, sizes, write times and file bytes all agree. A subfolder
 * that cannot be listed adds no items below its own entry.
 */
#include "e2e/FolderSnapshot.h"

#include <sstream>

#include <windows.h>

#include "support/TestSupport.h"

static std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
    return folder.empty() ? name : folder + L"\\" + name;
}

static void snapshotInto(const std::wstring& root, const std::wstring& relative, FolderSnapshot& snapshot) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((L"\\\\?\\" + joinPath(root, relative) + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring rel = joinPath(relative, name);
        std::ostringstream record;
        record << std::hex << entry.dwFileAttributes << " " << entry.nFileSizeHigh << ":"
               << entry.nFileSizeLow << " " << entry.ftLastWriteTime.dwHighDateTime << ":"
               << entry.ftLastWriteTime.dwLowDateTime;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The trailing backslash keeps a folder "a" apart from a file "a": their keys are "a\"
            // and "a".
            snapshot.items[rel + L"\\"] = record.str();
            snapshotInto(root, rel, snapshot);
        } else {
            snapshot.items[rel] = record.str() + " " + readBytes(joinPath(root, rel));
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

FolderSnapshot snapshotOf(const std::wstring& root) {
    FolderSnapshot snapshot;
    // The empty key stands for the root itself, so a missing root and an empty one give different
    // snapshots.
    snapshot.items[L""] = folderExists(root) ? "present" : "missing";
    snapshotInto(root, L"", snapshot);
    return snapshot;
}
