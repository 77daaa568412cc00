// Folder trees on real folders: every missing level made, trees listed in
// pre-order.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "FileOperationsFixture.h"
#include "base/FolderTrees.h"
#include "support/TestSupport.h"

namespace {

TEST_F(FileOperations, CreateFolderTreeMakesEveryMissingLevel) {
    std::wstring deep = at(L"a\\b\\c\\d");
    EXPECT_TRUE(createFolderTree(deep.c_str()));
    EXPECT_TRUE(folderExists(deep));
    EXPECT_TRUE(createFolderTree(deep.c_str()));  // already there

    EXPECT_TRUE(createFolderTree((at(L"x\\y") + L"\\").c_str()));  // trailing backslash
    EXPECT_TRUE(folderExists(at(L"x\\y")));

    // A last level that is a file counts as present and stays a file.
    writeBytes(at(L"a\\plain"), "p");
    EXPECT_TRUE(createFolderTree(at(L"a\\plain").c_str()));
    EXPECT_TRUE(fileExists(at(L"a\\plain")));
    // Nothing can be made beneath a file.
    EXPECT_FALSE(createFolderTree(at(L"a\\plain\\below").c_str()));

    const wchar_t* tooShort[] = {L"", L"C:", L"C:\\", L"\\\\x"};
    for (const wchar_t* path : tooShort) EXPECT_FALSE(createFolderTree(path)) << narrow(path);
}

TEST_F(FileOperations, CollectTreeListsEverythingBeneathInPreOrder) {
    buildTree(*this);
    StringList files, folders;
    ASSERT_EQ(0, collectTree(at(L"tree").c_str(), files, folders));
    EXPECT_EQ((std::set<std::wstring>{at(L"tree\\a.txt"), at(L"tree\\d1\\b.txt"),
                                      at(L"tree\\d1\\d2\\c.txt"), at(L"tree\\d1\\d2\\d3\\d.txt")}),
              items(files));
    EXPECT_EQ((std::set<std::wstring>{at(L"tree\\d1"), at(L"tree\\d1\\d2"), at(L"tree\\d1\\d2\\d3"),
                                      at(L"tree\\d1\\d2\\d3\\d4"), at(L"tree\\e")}),
              items(folders));
    // Every folder comes before the folders beneath it.
    std::vector<std::wstring> order;
    for (uint32_t i = 0; i < folders.count(); ++i) order.push_back(folders.get(i).orEmpty());
    for (size_t i = 0; i < order.size(); ++i) {
        std::wstring parent = order[i].substr(0, order[i].rfind(L'\\'));
        auto found = std::find(order.begin(), order.end(), parent);
        if (found != order.end()) {
            EXPECT_LT(found - order.begin(), static_cast<ptrdiff_t>(i));
        }
    }

    StringList more, moreFolders;  // a trailing backslash changes nothing
    ASSERT_EQ(0, collectTree((at(L"tree") + L"\\").c_str(), more, moreFolders));
    EXPECT_EQ(items(files), items(more));
    StringList none, noFolders;
    EXPECT_EQ(-1, collectTree(at(L"missing").c_str(), none, noFolders));
}

}  // namespace
