// The delete synchronization that follows a full walk and decides from what
// that walk saw: the same lines and the same removals as the operation run on
// its own, the target folders the walk did not enter, source changes between
// the two, an unreadable source and shared target roots.
#include <gtest/gtest.h>

#include "SyncTestSupport.h"
#include "config/SettingKeys.h"
#include "config/Settings.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"
#include "sync/DeleteSync.h"
#include "sync/FullSync.h"
#include "sync/SyncTexts.h"

namespace {

struct DeleteAfterWalk : ::testing::Test {
    TempFolder folder{L"deleteafterwalk"};
    std::wstring source = folder / L"source";
    std::wstring target = folder / L"target";

    void SetUp() override {
        makeFolder(source);
        makeFolder(target);
        configurePipelines({source}, target);
        syncRequested = true;
    }
    void TearDown() override {
        logQueue().clear();
        applyDefaultSettings();
        initialiseStateFlags();
    }
    // The walk and the delete synchronization as a run strings them together.
    void synchronize(const std::wstring& from, const std::wstring& into) {
        WalkRecord record;
        syncFolderRecorded(from.c_str(), into.c_str(), record);
        deleteSyncAfterWalk(from.c_str(), into.c_str(), record);
    }
    // The same with the delete synchronization listing both trees itself.
    void synchronizeListingAgain(const std::wstring& from, const std::wstring& into) {
        syncFolder(from.c_str(), from.c_str(), into.c_str());
        deleteSync(from.c_str(), into.c_str());
    }
    // A target up to date with the source (same times), then `extra` added.
    void prepareTarget(const std::wstring& into, const Tree& extra) {
        syncFolder(source.c_str(), source.c_str(), into.c_str());
        writeTree(into, extra);
        takeLines();
    }
};

std::wstring folderLine(int i) { return kDeleteFolderLine + std::to_wstring(i); }
std::wstring fileLine(int i) { return kDeleteFileLine + std::to_wstring(i); }

// Both ways give the same lines and leave the same target, whatever the walk
// finds, adds or leaves out.
TEST_F(DeleteAfterWalk, GivesTheLinesAndRemovalsOfTheOperationRunOnItsOwn) {
    struct Case {
        const char* name;
        Tree source;
        Tree target;        // the target's own items
        bool startUpToDate;  // the target holds a copy of the source besides
        bool mirrors;        // the run leaves the target equal to the source
    };
    const Case cases[] = {
        {"mixed",
         {{L"a\\keep.txt", "k"}, {L"a\\b\\c.txt", "c"}, {L"d\\", ""}, {L"e.txt", "e"}, {L"x", "file"},
          {L"y\\in.txt", "folder"}},
         {{L"a\\gone.txt", "g"}, {L"a\\b\\old\\deep\\f.txt", "f"}, {L"c\\inside.txt", "i"},
          {L"x_\\", ""}, {L"E.TXT", "other case"}, {L"z.txt", "z"}},
         true, true},
        {"kinds swapped",
         {{L"x", "file in the source"}, {L"y\\in.txt", "folder in the source"}},
         {{L"x\\inner.txt", "folder in the target"}, {L"y", "file in the target"}},
         false, false},
        {"empty source", {}, {{L"p\\q\\r.txt", "r"}, {L"s.txt", "s"}, {L"t\\", ""}}, false, true},
        {"new target", {{L"a.txt", "a"}, {L"sub\\b.txt", "b"}, {L"sub\\deep\\", ""}}, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeTreeForTests(source);
        makeFolder(source);
        writeTree(source, c.source);
        std::wstring first = folder / (widen(c.name) + L"-1");
        std::wstring second = folder / (widen(c.name) + L"-2");
        if (c.startUpToDate) {
            prepareTarget(first, c.target);
            prepareTarget(second, c.target);
        } else if (!c.target.empty()) {
            writeTree(first, c.target);
            writeTree(second, c.target);
        }

        synchronizeListingAgain(source, first);
        std::vector<std::wstring> expected = takeLines();
        synchronize(source, second);
        EXPECT_EQ(expected, takeLines());
        EXPECT_EQ(readTree(first), readTree(second));
        if (c.mirrors) {
            EXPECT_EQ(readTree(source), readTree(second));
        }
    }
}

// The walk never enters a target folder that the source lacks: its content is
// listed for the delete synchronization, numbered, and removed with it.
TEST_F(DeleteAfterWalk, ATargetSubtreeAbsentFromTheSourceIsNumberedAndRemovedWhole) {
    writeTree(source, {{L"keep\\k.txt", "k"}});
    prepareTarget(target, {{L"orphan\\a\\b\\f.txt", "f"}, {L"orphan\\g.txt", "g"}, {L"orphan\\a\\h.txt", "h"}});

    synchronize(source, target);
    // Folders keep, orphan, orphan\a, orphan\a\b; the files of orphan are gone
    // by the file phase.
    EXPECT_EQ((std::vector<std::wstring>{folderLine(3), folderLine(2), folderLine(1), folderLine(0),
                                         fileLine(0)}),
              takeLines());
    EXPECT_EQ((Tree{{L"keep\\", ""}, {L"keep\\k.txt", "k"}}), readTree(target));
}

// What the source held when the walk listed its folder stays in the target,
// even when it is gone by the time the delete synchronization runs; the next
// run removes it.
TEST_F(DeleteAfterWalk, ASourceItemRemovedAfterItsFolderWasWalkedIsKeptUntilTheNextRun) {
    writeTree(source, {{L"a.txt", "a"}, {L"sub\\b.txt", "b"}, {L"stay.txt", "s"}});
    prepareTarget(target, {{L"orphan.txt", "o"}});
    Tree before = readTree(target);

    WalkRecord record;
    syncFolderRecorded(source.c_str(), target.c_str(), record);
    DeleteFileW((source + L"\\a.txt").c_str());
    removeTreeForTests(source + L"\\sub");
    deleteSyncAfterWalk(source.c_str(), target.c_str(), record);
    before.erase(L"orphan.txt");
    EXPECT_EQ(before, readTree(target));

    synchronize(source, target);
    EXPECT_EQ((Tree{{L"stay.txt", "s"}}), readTree(target));
}

TEST_F(DeleteAfterWalk, ASourceSubtreeTheWalkCannotListDeletesNothing) {
    writeTree(source, {{L"open\\a.txt", "a"}, {L"held\\b.txt", "b"}});
    prepareTarget(target, {{L"orphan.txt", "o"}, {L"orphanFolder\\x.txt", "x"}});
    Tree before = readTree(target);
    {
        FolderLocker held(source + L"\\held");
        ASSERT_NE(INVALID_HANDLE_VALUE, held.handle);
        synchronize(source, target);
    }
    EXPECT_EQ(std::vector<std::wstring>{kSourceUnreadable + source + kSourceUnreadableEnd}, takeLines());
    EXPECT_EQ(before, readTree(target));
}

// A folder of the shared root that only the other source holds is not entered
// by this source's walk: it is listed, and what the other source holds stays.
TEST_F(DeleteAfterWalk, SourcesSharingATargetRootKeepEachOthersItems) {
    std::wstring second = folder / L"second";
    writeTree(source, {{L"one.txt", "1"}, {L"both\\fromOne.txt", "1"}});
    writeTree(second, {{L"two.txt", "2"}, {L"sub2\\three.txt", "3"}, {L"both\\fromTwo.txt", "2"}});
    configurePipelines({source, second}, target);
    syncRequested = true;
    synchronize(source, target);
    synchronize(second, target);
    writeTree(target, {{L"orphan.txt", "o"}, {L"orphanFolder\\deep\\x.txt", "x"}, {L"sub2\\stale.txt", "s"},
                       {L"both\\stale.txt", "s"}});

    synchronize(source, target);
    synchronize(second, target);
    EXPECT_EQ((Tree{{L"one.txt", "1"}, {L"two.txt", "2"}, {L"sub2\\", ""}, {L"sub2\\three.txt", "3"},
                    {L"both\\", ""}, {L"both\\fromOne.txt", "1"}, {L"both\\fromTwo.txt", "2"}}),
              readTree(target));
}

}  // namespace
