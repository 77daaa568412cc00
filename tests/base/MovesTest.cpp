// Moves and renames on real folders: files replace files, folders nothing,
// and a new letter case is given for real.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "FileOperationsFixture.h"
#include "base/Moves.h"
#include "support/TestSupport.h"

namespace {

//--- move

// A file renamed onto another replaces it (an editor's save through a
// temporary file); a folder never replaces anything.
TEST_F(FileOperations, MoveWithRetryRenamesFilesAndFoldersAndReplacesOnlyFiles) {
    writeBytes(at(L"a.txt"), "a");
    makeFolder(at(L"dir\\sub"));
    writeBytes(at(L"dir\\sub\\f.txt"), "f");

    EXPECT_TRUE(moveWithRetry(at(L"a.txt").c_str(), at(L"b.txt").c_str()));
    EXPECT_EQ("a", readBytes(at(L"b.txt")));
    EXPECT_FALSE(present(at(L"a.txt")));
    EXPECT_TRUE(moveWithRetry(at(L"dir").c_str(), at(L"moved").c_str()));
    EXPECT_EQ("f", readBytes(at(L"moved\\sub\\f.txt")));

    writeBytes(at(L"c.txt"), "c");
    SetFileAttributesW(at(L"b.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(moveWithRetry(at(L"c.txt").c_str(), at(L"b.txt").c_str()));
    EXPECT_EQ("c", readBytes(at(L"b.txt")));
    EXPECT_FALSE(present(at(L"c.txt")));
    makeFolder(at(L"other\\inner"));
    EXPECT_FALSE(moveWithRetry(at(L"moved").c_str(), at(L"other").c_str()));
    EXPECT_EQ("f", readBytes(at(L"moved\\sub\\f.txt")));
    EXPECT_TRUE(present(at(L"other\\inner")));
    EXPECT_FALSE(moveWithRetry(at(L"none.txt").c_str(), at(L"d.txt").c_str()));
}

// A new letter case for the same name: Wine's MoveFileW reports success and
// keeps the old case, so the rename goes through a temporary name.
TEST_F(FileOperations, MoveWithRetryGivesFilesAndFoldersANewLetterCase) {
    writeBytes(at(L"Readme.txt"), "r");
    makeFolder(at(L"Docs\\Inner"));
    writeBytes(at(L"Docs\\Inner\\n.txt"), "n");
    auto listedName = [&](const std::wstring& path) {
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW(path.c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return std::wstring();
        FindClose(search);
        return std::wstring(entry.cFileName);
    };
    EXPECT_TRUE(moveWithRetry(at(L"Readme.txt").c_str(), at(L"README.txt").c_str()));
    EXPECT_EQ(L"README.txt", listedName(at(L"README.txt")));
    EXPECT_EQ("r", readBytes(at(L"README.txt")));
    EXPECT_TRUE(moveWithRetry(at(L"Docs").c_str(), at(L"DOCS").c_str()));
    EXPECT_EQ(L"DOCS", listedName(at(L"docs")));
    EXPECT_EQ("n", readBytes(at(L"DOCS\\Inner\\n.txt")));
}

}  // namespace
