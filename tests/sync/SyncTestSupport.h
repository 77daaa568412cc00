// Helpers of the synchronization tests: status lines, folder links and a folder
// held open so that it cannot be listed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

// The texts logged since the last call, timestamps removed, oldest first.
std::vector<std::wstring> takeLines();
int countOf(const std::vector<std::wstring>& lines, const std::wstring& text);

// Clears syncRequested from a thread of its own as soon as the status band
// shows a line containing `fragment` (the walk is then under way there).
struct Stopper {
    explicit Stopper(const std::wstring& fragment);
    ~Stopper();
    bool fired();  // waits for the thread; true when it cleared the flag
    std::wstring fragment;
    HANDLE thread;
    volatile bool triggered;
};

// A folder held open with share mode 0: listing it fails (sharing violation).
struct FolderLocker {
    explicit FolderLocker(const std::wstring& path);
    ~FolderLocker();
    HANDLE handle;
};

// A folder link at `link` pointing to `target` (both full paths): a Windows
// symbolic link, or under Wine a Linux one made by /bin/ln. False when the
// system makes none.
bool makeFolderLink(const std::wstring& link, const std::wstring& target);
void removeFolderLink(const std::wstring& link);

// Names of a folder's entries in the order the system lists them.
std::vector<std::wstring> listingOrder(const std::wstring& folder);

// A fresh folder holding a source and a target folder, the settings pointing
// there, every line logged, a synchronization requested; all put back after.
struct SyncTrees : ::testing::Test {
    explicit SyncTrees(const wchar_t* name);
    void SetUp() override;
    void TearDown() override;
    TempFolder folder;
    std::wstring source;
    std::wstring target;
};
