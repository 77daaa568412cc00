// The fixture of the file operations' tests: a fresh folder of real files
// per test, and the state flags and the log put back around each.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/UiPosts.h"
#include "support/TestSupport.h"
#include "text/StringList.h"

struct FileOperations : ::testing::Test {
    TempFolder folder{L"fileops"};

    void SetUp() override {
        initialiseStateFlags();
        logQueue().clear();
        clearStatusText();
    }
    void TearDown() override {
        mainWindow = nullptr;
        logToFile = false;
        initialiseStateFlags();
        logQueue().clear();
    }
    std::wstring at(const std::wstring& relative) const { return folder / relative; }
};

inline bool present(const std::wstring& path) { return attributesExist(path.c_str()); }

inline std::set<std::wstring> items(StringList& list) {
    std::set<std::wstring> result;
    for (uint32_t i = 0; i < list.count(); ++i) result.insert(list.get(i).orEmpty());
    return result;
}

// a.txt, d1\b.txt, d1\d2\c.txt, d1\d2\d3\d.txt, d1\d2\d3\d4\ (empty), e\ (empty)
inline void buildTree(const FileOperations& test) {
    makeFolder(test.at(L"tree\\d1\\d2\\d3\\d4"));
    makeFolder(test.at(L"tree\\e"));
    writeBytes(test.at(L"tree\\a.txt"), "a");
    writeBytes(test.at(L"tree\\d1\\b.txt"), "b");
    writeBytes(test.at(L"tree\\d1\\d2\\c.txt"), "c");
    writeBytes(test.at(L"tree\\d1\\d2\\d3\\d.txt"), "d");
}
