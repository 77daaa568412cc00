// Probes on real folders: files, folders, missing and locked items, sizes.
#include <gtest/gtest.h>

#include <windows.h>

#include "FileOperationsFixture.h"
#include "base/ItemAccess.h"
#include "support/TestSupport.h"

namespace {

TEST_F(FileOperations, ProbesTellFilesFoldersMissingAndLockedItems) {
    writeBytes(at(L"a.txt"), "abc");
    makeFolder(at(L"sub"));
    writeBytes(at(L"held.txt"), "x");
    FileLocker locker(at(L"held.txt"));

    EXPECT_EQ(PathFile, probePath(at(L"a.txt").c_str()));
    EXPECT_EQ(PathFolder, probePath(at(L"sub").c_str()));
    EXPECT_EQ(PathMissing, probePath(at(L"none").c_str()));
    EXPECT_EQ(PathMissing, probePath(at(L"held.txt").c_str()));  // refuses the probe's sharing

    EXPECT_TRUE(attributesExist(at(L"a.txt").c_str()));
    EXPECT_TRUE(attributesExist(at(L"held.txt").c_str()));
    EXPECT_FALSE(attributesExist(at(L"none").c_str()));
    EXPECT_TRUE(pathExists(at(L"sub").c_str()));
    EXPECT_TRUE(pathExists(at(L"held.txt").c_str()));
    EXPECT_FALSE(pathExists(at(L"none").c_str()));

    EXPECT_TRUE(isLocked(at(L"held.txt").c_str()));
    EXPECT_FALSE(isLocked(at(L"a.txt").c_str()));
    EXPECT_FALSE(isLocked(at(L"none").c_str()));
    EXPECT_FALSE(isLocked(at(L"sub").c_str()));
    locker.release();
    EXPECT_FALSE(isLocked(at(L"held.txt").c_str()));
}

// Absent only when nothing has the name: not a locked item, nor a folder
// named with its trailing backslash, nor a path the file system is never
// asked about.
TEST_F(FileOperations, AnItemIsAbsentOnlyWhenNothingHasItsName) {
    writeBytes(at(L"a.txt"), "abc");
    makeFolder(at(L"sub"));
    writeBytes(at(L"held.txt"), "x");
    FileLocker locker(at(L"held.txt"));
    EXPECT_FALSE(itemAbsent(at(L"a.txt").c_str()));
    EXPECT_FALSE(itemAbsent(at(L"sub").c_str()));
    EXPECT_FALSE(itemAbsent(at(L"sub\\").c_str()));
    EXPECT_FALSE(itemAbsent(at(L"held.txt").c_str()));
    EXPECT_FALSE(itemAbsent(L"relative\\none.txt"));
    EXPECT_TRUE(itemAbsent(at(L"none").c_str()));
    EXPECT_TRUE(itemAbsent(at(L"none\\").c_str()));
    EXPECT_TRUE(itemAbsent(at(L"no folder\\none.txt").c_str()));
}

TEST_F(FileOperations, FileSizeReadsBothWordsAndFailsWithMinusOne) {
    writeBytes(at(L"empty.txt"), "");
    writeBytes(at(L"five.txt"), "12345");
    EXPECT_EQ(0, fileSize(at(L"empty.txt").c_str()));
    EXPECT_EQ(5, fileSize(at(L"five.txt").c_str()));
    EXPECT_EQ(-1, fileSize(at(L"none.txt").c_str()));
    FileLocker locker(at(L"five.txt"));
    EXPECT_EQ(-1, fileSize(at(L"five.txt").c_str()));
    locker.release();

    // Sparse files: a low word with every bit set is a size, not a failure.
    const int64_t sizes[] = {0xFFFFFFFFLL, 0x140000007LL};
    for (int64_t size : sizes) {
        std::wstring path = at(L"big.bin");
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        LARGE_INTEGER end;
        end.QuadPart = size;
        bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
        CloseHandle(file);
        ASSERT_TRUE(sized);
        EXPECT_EQ(size, fileSize(path.c_str()));
        DeleteFileW(path.c_str());
    }
}

}  // namespace
