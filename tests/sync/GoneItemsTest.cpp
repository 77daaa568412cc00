// Items gone before the synchronization's decisions reach them: a target item
// already deleted, a source file removed after the walk listed it. Nothing
// failed there, so nothing is reported; what really fails still is.
#include <gtest/gtest.h>

#include "SyncTestSupport.h"
#include "sync/CopyPool.h"
#include "sync/FolderReconcile.h"
#include "sync/SyncTexts.h"
#include "text/Paths.h"

namespace {

struct GoneItems : SyncTrees {
    GoneItems() : SyncTrees(L"gone") {}
    CopyJob job(const std::wstring& sourceName, const std::wstring& targetName) const {
        std::wstring sourcePath = source + L"\\" + sourceName;
        std::wstring targetPath = target + L"\\" + targetName;
        CopyJob copy;
        copy.longSource = longPath(sourcePath.c_str());
        copy.longTarget = longPath(targetPath.c_str());
        copy.sourcePath = String(sourcePath.c_str());
        copy.update = false;
        copy.targetAbsent = false;
        copy.node = -1;
        copy.isFolder = false;
        return copy;
    }
};

TEST_F(GoneItems, ATargetItemDeletedAlreadyIsNoFailure) {
    ReconcileTally tally;
    EXPECT_EQ(ItemGone, deleteUnshared(String((target + L"\\never there.txt").c_str()), 0, tally));
    EXPECT_EQ(ItemGone, deleteUnshared(String((target + L"\\gone folder\\gone.txt").c_str()), 0, tally));
    EXPECT_EQ(0u, tally.failed);
    EXPECT_EQ(0u, tally.deleted);
    EXPECT_TRUE(takeLines().empty());

    // With the target folder itself gone nothing is as it should be: that
    // stays a failure, with its line.
    removeTreeForTests(target);
    String item((target + L"\\a.txt").c_str());
    EXPECT_EQ(ItemNotDeleted, deleteUnshared(item, 0, tally));
    EXPECT_EQ(1u, tally.failed);
    EXPECT_EQ(std::vector<std::wstring>{kFileErrorStart + target + L"\\a.txt" + kNotDeletedEnd}, takeLines());
}

TEST_F(GoneItems, AWalkCopyWhoseSourceIsGoneSaysNothingAndARealFailureStillDoes) {
    writeTree(source, {{L"clash.txt", "a file where the target has a folder"}});
    writeTree(target, {{L"clash.txt\\", ""}});
    EXPECT_FALSE(copyWithLine(job(L"removed after the listing.txt", L"removed after the listing.txt")));
    EXPECT_TRUE(takeLines().empty());
    EXPECT_FALSE(fileExists(target + L"\\removed after the listing.txt"));

    EXPECT_FALSE(copyWithLine(job(L"clash.txt", L"clash.txt")));
    EXPECT_EQ(std::vector<std::wstring>{kCopyingTheFile + source + L"\\clash.txt" + kCopyError}, takeLines());
}

}  // namespace
