// Deletes on real folders: deep trees, read-only and locked files, and links,
// which no delete passes through.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include "FileOperationsFixture.h"
#include "base/Deletion.h"
#include "base/FolderTrees.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"

namespace {

TEST_F(FileOperations, DeleteTreeRemovesDeepTreesAndReadOnlyFiles) {
    buildTree(*this);
    SetFileAttributesW(at(L"tree\\d1\\d2\\c.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    writeBytes(at(L"ro.txt"), "r");
    SetFileAttributesW(at(L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);

    EXPECT_TRUE(deleteTree(at(L"ro.txt").c_str()));
    EXPECT_FALSE(attributesExist(at(L"ro.txt").c_str()));
    EXPECT_TRUE(deleteTree(at(L"tree").c_str()));
    EXPECT_FALSE(attributesExist(at(L"tree").c_str()));
    EXPECT_FALSE(deleteTree(at(L"missing").c_str()));

    makeFolder(at(L"other\\x"));
    EXPECT_TRUE(deleteTree((at(L"other") + L"\\").c_str()));
    EXPECT_FALSE(attributesExist(at(L"other").c_str()));
}

TEST_F(FileOperations, DeleteTreeOfAFolderWithALockedFileFailsAndKeepsIt) {
    buildTree(*this);
    FileLocker locker(at(L"tree\\d1\\b.txt"));
    EXPECT_FALSE(deleteTree(at(L"tree").c_str()));
    EXPECT_TRUE(fileExists(at(L"tree\\d1\\b.txt")));
    EXPECT_FALSE(attributesExist(at(L"tree\\a.txt").c_str()));
    locker.release();
    EXPECT_TRUE(deleteTree(at(L"tree").c_str()));
}

//--- links

// Folder links: see support/LinkSupport.h.
struct FolderLinks : FileOperations {
    struct Made {
        std::wstring where, link;
        LinkMade made;
    };
    std::vector<Made> links;

    void link(const std::wstring& where, const std::wstring& name, const std::wstring& target) {
        LinkMade made = makeFolderLink(where, name, target);
        if (made == NoLink) GTEST_SKIP() << "no folder links on this system";
        links.push_back({where, name, made});
    }
    void TearDown() override {
        for (const Made& m : links) removeFolderLinkForTests(m.made, m.where, m.link);
        FileOperations::TearDown();
    }
};

// outside\ holds the files a link inside tree\ points to; emptyOutside\ is an
// empty folder with a link to it.
TEST_F(FolderLinks, TreesListLinksAsFoldersAndDeletesNeverReachTheirTargets) {
    makeFolder(at(L"outside\\inner"));
    writeBytes(at(L"outside\\keep.txt"), "keep");
    writeBytes(at(L"outside\\inner\\deep.txt"), "deep");
    makeFolder(at(L"emptyOutside"));
    makeFolder(at(L"tree\\sub"));
    writeBytes(at(L"tree\\sub\\own.txt"), "own");
    link(at(L"tree\\sub"), L"link", L"..\\..\\outside");
    if (IsSkipped()) return;
    link(at(L"tree"), L"emptyLink", L"..\\emptyOutside");
    link(folder.path, L"topLink", L"outside");

    StringList files, folders;
    ASSERT_EQ(0, collectTree(at(L"tree").c_str(), files, folders));
    EXPECT_EQ((std::set<std::wstring>{at(L"tree\\sub\\own.txt")}), items(files));
    EXPECT_EQ((std::set<std::wstring>{at(L"tree\\sub"), at(L"tree\\sub\\link"), at(L"tree\\emptyLink")}),
              items(folders));

    // Deleting the link itself (also named with a trailing backslash, which
    // would lead the file system through it), then a tree holding links.
    deleteTree((at(L"topLink") + L"\\").c_str());
    EXPECT_EQ("keep", readBytes(at(L"outside\\keep.txt")));
    deleteTree(at(L"topLink").c_str());
    deleteTree(at(L"tree").c_str());
    EXPECT_EQ("keep", readBytes(at(L"outside\\keep.txt")));
    EXPECT_EQ("deep", readBytes(at(L"outside\\inner\\deep.txt")));
    EXPECT_TRUE(folderExists(at(L"emptyOutside")));
    EXPECT_FALSE(present(at(L"tree\\sub\\own.txt")));
    if (links.front().made == WindowsLink) {
        // Windows removes a link itself, so the whole tree goes.
        EXPECT_FALSE(attributesExist(at(L"tree").c_str()));
        EXPECT_FALSE(attributesExist(at(L"topLink").c_str()));
    }
}

TEST_F(FolderLinks, DeleteTreeOfALinkToAnEmptyFolderKeepsTheFolder) {
    makeFolder(at(L"emptyOutside"));
    link(folder.path, L"emptyLink", L"emptyOutside");
    if (IsSkipped()) return;
    bool removed = deleteTree(at(L"emptyLink").c_str());
    EXPECT_TRUE(folderExists(at(L"emptyOutside")));
    if (links.front().made == WindowsLink) {
        EXPECT_TRUE(removed);
    } else {
        EXPECT_FALSE(removed);  // Wine cannot remove the link itself: it is left alone
        EXPECT_TRUE(isFolderLink(at(L"emptyLink")));
    }
}

}  // namespace
