// The delete synchronization on real trees: what is removed and what stays,
// its numbered lines, an unreadable source, shared target roots and stops.
#include <gtest/gtest.h>

#include <set>

#include "SyncTestSupport.h"
#include "config/TargetRoot.h"
#include "config/Exclusions.h"
#include "config/Settings.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"
#include "sync/DeleteSync.h"
#include "sync/SyncControl.h"
#include "sync/SyncTexts.h"

namespace {

struct DeleteSync : SyncTrees {
    DeleteSync() : SyncTrees(L"deletesync") {}
    int run() { return deleteSync(source.c_str(), target.c_str()); }
    std::wstring unreadableLine(const std::wstring& which) const {
        return kSourceUnreadable + which + kSourceUnreadableEnd;
    }
};

std::wstring folderLine(int i) { return kDeleteFolderLine + std::to_wstring(i); }
std::wstring fileLine(int i) { return kDeleteFileLine + std::to_wstring(i); }

TEST_F(DeleteSync, RemovesDeepestFirstWithNumbersCountingDownToZero) {
    writeTree(source, {{L"a\\keep.txt", "k"}});
    writeTree(target, {{L"a\\keep.txt", "k"}, {L"a\\gone.txt", "g"}, {L"a\\b\\", ""},
                       {L"c\\inside.txt", "i"}});

    EXPECT_EQ(0, run());
    // Files inside the removed folder c are no longer seen in the file phase.
    EXPECT_EQ((std::vector<std::wstring>{folderLine(2), folderLine(1), folderLine(0), fileLine(1),
                                         fileLine(0)}),
              takeLines());
    EXPECT_EQ((Tree{{L"a\\", ""}, {L"a\\keep.txt", "k"}}), readTree(target));
}

TEST_F(DeleteSync, CounterpartsIgnoreLetterCaseButNotTheKindOfItem) {
    writeTree(source, {{L"docs\\read.txt", "r"}, {L"x", "file in the source"}, {L"y\\", ""}});
    writeTree(target, {{L"DOCS\\Read.TXT", "r"}, {L"x\\inner.txt", "folder in the target"},
                       {L"y", "file in the target"}});
    run();
    EXPECT_EQ((Tree{{L"DOCS\\", ""}, {L"DOCS\\Read.TXT", "r"}}), readTree(target));
}

TEST_F(DeleteSync, ExclusionsPlayNoPart) {
    enforceExclusions = true;
    excludedExtensions.append(L".tmp");
    writeTree(source, {{L"a.tmp", "a"}});
    writeTree(target, {{L"a.tmp", "a"}, {L"b.tmp", "b"}});
    run();
    EXPECT_EQ((Tree{{L"a.tmp", "a"}}), readTree(target));
}

TEST_F(DeleteSync, AnEmptyTargetRootWritesNoLine) {
    writeTree(source, {{L"a.txt", "a"}, {L"sub\\", ""}});
    EXPECT_EQ(0, run());
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(DeleteSync, CollectorsListEveryLevelInPreOrderAndReportAMissingFolder) {
    writeTree(source, {{L"a\\b\\c\\f.txt", "f"}, {L"g.txt", "g"}});
    StringList folders, files;
    EXPECT_EQ(0, collectFolders((source + L"\\").c_str(), folders));
    EXPECT_EQ(0, collectFiles((source + L"\\").c_str(), files));
    ASSERT_EQ(3u, folders.count());
    EXPECT_EQ(source + L"\\a", folders.get(0).orEmpty());
    EXPECT_EQ(source + L"\\a\\b", folders.get(1).orEmpty());
    EXPECT_EQ(source + L"\\a\\b\\c", folders.get(2).orEmpty());
    std::set<std::wstring> fileSet;
    for (uint32_t i = 0; i < files.count(); ++i) fileSet.insert(files.get(i).orEmpty());
    EXPECT_EQ((std::set<std::wstring>{source + L"\\a\\b\\c\\f.txt", source + L"\\g.txt"}), fileSet);
    EXPECT_EQ(-1, collectFolders((source + L"\\none\\").c_str(), folders));
    EXPECT_EQ(3u, folders.count());
}

// A source that cannot be read completely is not an empty one.
TEST_F(DeleteSync, AnUnreadableSourceDeletesNothing) {
    writeTree(source, {{L"open\\a.txt", "a"}, {L"held\\b.txt", "b"}});
    writeTree(target, {{L"open\\a.txt", "a"}, {L"held\\b.txt", "b"}, {L"orphan.txt", "o"},
                       {L"orphanFolder\\x.txt", "x"}});
    Tree before = readTree(target);
    {
        FolderLocker held(source + L"\\held");
        ASSERT_NE(INVALID_HANDLE_VALUE, held.handle);
        EXPECT_EQ(0, run());
    }
    EXPECT_EQ(std::vector<std::wstring>{unreadableLine(source)}, takeLines());
    EXPECT_EQ(before, readTree(target));

    // A source folder that is not there at all (an offline share, say).
    std::wstring gone = folder / L"gone";
    deleteSync(gone.c_str(), target.c_str());
    EXPECT_EQ(std::vector<std::wstring>{unreadableLine(gone)}, takeLines());
    EXPECT_EQ(before, readTree(target));
}

// With folder names not kept, every source folder fills the same target root.
TEST_F(DeleteSync, SourcesSharingATargetRootKeepEachOthersItems) {
    std::wstring second = folder / L"second";
    writeTree(source, {{L"one.txt", "1"}});
    writeTree(second, {{L"two.txt", "2"}, {L"sub2\\three.txt", "3"}});
    settings.sourceFolders.append(second.c_str());
    writeTree(target, {{L"one.txt", "1"}, {L"two.txt", "2"}, {L"sub2\\three.txt", "3"},
                       {L"orphan.txt", "o"}, {L"orphanFolder\\", ""}});

    run();
    EXPECT_EQ((Tree{{L"one.txt", "1"}, {L"two.txt", "2"}, {L"sub2\\", ""}, {L"sub2\\three.txt", "3"}}),
              readTree(target));

    // Nothing is deleted while one of them cannot be read.
    writeTree(target, {{L"orphan.txt", "o"}});
    FolderLocker held(second + L"\\sub2");
    run();
    EXPECT_EQ(unreadableLine(second), takeLines().back());
    EXPECT_TRUE(fileExists(target + L"\\orphan.txt"));
}

// With folder names kept, C:\...\data and Z:\...\data\docs have nested target
// roots: each keeps what the other placed there.
TEST_F(DeleteSync, NestedTargetRootsOfTwoSourcesKeepEachOthersItems) {
    std::wstring unique = L"qsync-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(GetTickCount());
    std::wstring outer = L"C:\\tmp\\" + unique + L"\\data";
    std::wstring inner = L"Z:\\tmp\\" + unique + L"\\data\\docs";
    if (!CreateDirectoryW(L"Z:\\tmp", nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        GTEST_SKIP() << "no Z: drive";
    }
    writeTree(outer, {{L"own.txt", "o"}, {L"docs\\fromOuter.txt", "fo"}});
    writeTree(inner, {{L"fromInner.txt", "fi"}});
    configurePipelines({outer, inner}, target);
    keepFolderNames = true;
    syncRequested = true;
    std::wstring rootOuter = target + L"\\tmp\\" + unique + L"\\data";
    writeTree(rootOuter, {{L"own.txt", "o"}, {L"stale.txt", "s"}, {L"docs\\fromOuter.txt", "fo"},
                          {L"docs\\fromInner.txt", "fi"}, {L"docs\\orphan.txt", "x"}});

    deleteSync(outer.c_str(), targetRootOf(outer.c_str()));
    deleteSync(inner.c_str(), targetRootOf(inner.c_str()));
    removeTreeForTests(L"C:\\tmp\\" + unique);
    removeTreeForTests(L"Z:\\tmp\\" + unique);
    EXPECT_EQ((Tree{{L"own.txt", "o"}, {L"docs\\", ""}, {L"docs\\fromOuter.txt", "fo"},
                    {L"docs\\fromInner.txt", "fi"}}),
              readTree(rootOuter));
}

TEST_F(DeleteSync, AStopBeforeTheStartWritesOneLineAndRemovesNothing) {
    writeTree(target, {{L"orphan.txt", "o"}, {L"orphanFolder\\", ""}});
    Tree before = readTree(target);
    syncRequested = false;
    EXPECT_EQ(0, run());
    EXPECT_EQ(std::vector<std::wstring>{kSyncAborted}, takeLines());
    EXPECT_EQ(before, readTree(target));
}

TEST_F(DeleteSync, AStopDuringTheFolderPhaseExaminesNoFile) {
    Tree tree = {{L"orphan.txt", "o"}};
    for (int i = 0; i < 200; ++i) tree[L"f" + std::to_wstring(i) + L"\\x.txt"] = "x";
    writeTree(target, tree);
    Stopper stopper(kDeleteFolderLine);
    run();
    ASSERT_TRUE(stopper.fired());
    std::vector<std::wstring> lines = takeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(kSyncAborted, lines.back());
    EXPECT_EQ(1, countOf(lines, kSyncAborted));
    for (const std::wstring& line : lines) EXPECT_EQ(std::wstring::npos, line.find(kDeleteFileLine));
    EXPECT_TRUE(fileExists(target + L"\\orphan.txt"));
    EXPECT_GT(readTree(target).size(), 1u);
}

// Clears syncRequested from a thread of its own once a folder holds no more
// than `most` entries.
struct StopWhenFewer {
    StopWhenFewer(const std::wstring& folder, size_t most) : folder(folder), most(most) {
        thread = CreateThread(nullptr, 0, watch, this, 0, nullptr);
    }
    ~StopWhenFewer() {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    static DWORD WINAPI watch(void* parameter) {
        StopWhenFewer* self = static_cast<StopWhenFewer*>(parameter);
        for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(1)) {
            if (listingOrder(self->folder).size() <= self->most + 2) {  // "." and ".."
                syncRequested = false;
                return 0;
            }
        }
        return 0;
    }
    std::wstring folder;
    size_t most;
    HANDLE thread;
};

// The file phase stays a few files ahead of its removals: a stop once a tenth
// of them are gone removes only the few under way, and the rest of the target
// stays as it is.
TEST_F(DeleteSync, AStopDuringTheFileRemovalsLeavesTheRestOfTheTarget) {
    Tree tree;
    for (int i = 0; i < 3000; ++i) tree[L"f" + std::to_wstring(i) + L".txt"] = "x";
    writeTree(target, tree);
    {
        StopWhenFewer stopper(target, 2700);
        run();
    }
    EXPECT_FALSE(syncRequested) << "the removals ended before the stop";
    std::vector<std::wstring> lines = takeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(kSyncAborted, lines.back());
    EXPECT_EQ(0, countOf(lines, fileLine(0)));
    EXPECT_GT(readTree(target).size(), 2500u);
}

TEST_F(DeleteSync, LinksAreNeverWalkedOnEitherSide) {
    writeTree(folder.path, {{L"outside\\secret.txt", "s"}, {L"outside\\inner\\deep.txt", "d"}});
    if (!makeFolderLink(source + L"\\linked", folder / L"outside")) GTEST_SKIP() << "no links";
    bool targetLink = makeFolderLink(target + L"\\strayLink", folder / L"outside");
    writeTree(target, {{L"linked\\copied.txt", "c"}});

    run();
    removeFolderLink(source + L"\\linked");
    if (targetLink) removeFolderLink(target + L"\\strayLink");
    // The source link is a folder with nothing known inside; the target link
    // was removed as a link or left alone, never emptied.
    EXPECT_EQ((Tree{{L"secret.txt", "s"}, {L"inner\\", ""}, {L"inner\\deep.txt", "d"}}),
              readTree(folder / L"outside"));
    EXPECT_TRUE(folderExists(target + L"\\linked"));
    EXPECT_FALSE(fileExists(target + L"\\linked\\copied.txt"));
}

}  // namespace
