// What every file operation shares: no path without a long form reaches the
// current folder, and copies and deletes work whichever ways the platform
// answer gives them.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "FileOperationsFixture.h"
#include "base/CopyEngine.h"
#include "base/Deletion.h"
#include "base/FolderTrees.h"
#include "base/Moves.h"
#include "base/Platform.h"
#include "base/TargetGuard.h"
#include "base/WineWays.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"
#include "text/Paths.h"

namespace {

// A path with no long form (relative, or a single leading backslash) must not
// reach the current folder: its long form is the error text, which the file
// system would take as a name in the current folder.
TEST_F(FileOperations, PathsWithoutLongFormNeverTouchTheCurrentFolder) {
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.path.c_str()));
    writeBytes(at(L"source.txt"), "s");
    makeFolder(at(L"rel\\inner"));
    writeBytes(at(L"rel\\inner\\keep.txt"), "k");

    EXPECT_FALSE(createFolderTree(L"new\\a\\b"));
    EXPECT_EQ(CopyFailed, copyItem(at(L"source.txt").c_str(), L"copy.txt"));
    EXPECT_EQ(CopyFailed, copyItem(L"source.txt", at(L"copy.txt").c_str()));
    EXPECT_FALSE(moveWithRetry(L"rel", L"moved"));
    StringList files, folders;
    EXPECT_EQ(-1, collectTree(L"rel", files, folders));
    EXPECT_FALSE(deleteTree(L"rel"));
    EXPECT_FALSE(deleteTree(L"\\rel"));
    SetCurrentDirectoryW(saved);

    EXPECT_FALSE(present(at(L"new")));
    EXPECT_FALSE(present(at(L"$$error$$")));
    EXPECT_FALSE(present(at(L"copy.txt")));
    EXPECT_FALSE(present(at(L"moved")));
    EXPECT_EQ("k", readBytes(at(L"rel\\inner\\keep.txt")));
}

//--- both branches of the platform answer

// The plain operations work whichever way the platform is answered: the
// Windows branch (attributes alone, CopyFileExW) and the Wine one
// (resolutions, the block copy). A folder link (tagless here) is never walked
// or removed on either.
TEST_F(FileOperations, CopiesAndDeletesWorkOnBothBranchesOfThePlatformAnswer) {
    for (int wine = 0; wine <= 1; ++wine) {
        SCOPED_TRACE(wine ? "Wine branch" : "Windows branch");
        setWineWays(wine == 1);
        std::wstring root = at(wine ? L"wine" : L"windows");
        protectTargetFolder((root + L"\\dst").c_str());
        makeFolder(root + L"\\src");
        makeFolder(root + L"\\dst");
        writeBytes(root + L"\\src\\a.txt", "new content");
        writeBytes(root + L"\\dst\\a.txt", "old");
        SetFileAttributesW((root + L"\\dst\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        setLastWriteTime(root + L"\\src\\a.txt", 130000000000000000ULL);

        EXPECT_EQ(CopyDone, copyItem((root + L"\\src\\a.txt").c_str(), (root + L"\\dst\\a.txt").c_str()));
        EXPECT_EQ("new content", readBytes(root + L"\\dst\\a.txt"));
        EXPECT_EQ(130000000000000000ULL, lastWriteTime(root + L"\\dst\\a.txt"));
        EXPECT_EQ(CopyDone, copyItem((root + L"\\src\\a.txt").c_str(), (root + L"\\dst\\deep\\b.txt").c_str()));
        EXPECT_TRUE(copyFileOver(longPath((root + L"\\src\\a.txt").c_str()).orEmpty(),
                                 longPath((root + L"\\dst\\c.txt").c_str()).orEmpty()));
        EXPECT_EQ("new content", readBytes(root + L"\\dst\\c.txt"));

        SetFileAttributesW((root + L"\\dst\\c.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        EXPECT_TRUE(deleteTree((root + L"\\dst\\c.txt").c_str()));
        EXPECT_FALSE(present(root + L"\\dst\\c.txt"));
        makeFolder(root + L"\\outside");
        writeBytes(root + L"\\outside\\keep.txt", "keep");
        LinkMade made = makeFolderLink(root + L"\\dst\\deep", L"link", L"..\\..\\outside");
        EXPECT_TRUE(deleteTree((root + L"\\dst\\a.txt").c_str()));
        deleteTree((root + L"\\dst\\deep").c_str());
        deleteTree((root + L"\\dst\\deep\\link\\keep.txt").c_str());
        EXPECT_EQ("keep", readBytes(root + L"\\outside\\keep.txt"));
        EXPECT_FALSE(present(root + L"\\dst\\deep\\b.txt"));
        if (made == LinuxLink) removeLinkForTests(made, root + L"\\dst\\deep", L"link");
        if (made != LinuxLink) {
            EXPECT_FALSE(present(root + L"\\dst\\deep"));
        }
        EXPECT_TRUE(deleteTree((root + L"\\dst").c_str()));
        EXPECT_FALSE(present(root + L"\\dst"));
    }
    setWineWays(runningUnderWine());
    protectTargetFolder(L"");
}

}  // namespace
