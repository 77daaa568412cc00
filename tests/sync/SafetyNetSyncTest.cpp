// A synchronization with the safety settings: too many deletions are held
// (by the limit and by half of the mirrored files), applied, kept when their
// source came back, discarded and found again; what it deletes or updates
// goes to the archive; the archive in the target is left alone; and the
// target's time tolerance decides what is up to date.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SyncTestSupport.h"
#include "base/Archive.h"
#include "base/BaseTexts.h"
#include "base/HeldDeletions.h"
#include "base/StateFlags.h"
#include "config/Settings.h"
#include "config/TargetRoot.h"
#include "config/TimeTolerance.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"
#include "sync/SyncControl.h"
#include "sync/SyncTexts.h"

namespace {

struct SafetyNetSync : SyncTrees {
    SafetyNetSync() : SyncTrees(L"safety-sync") {}
    std::wstring heldFile = folder / L"held.txt";
    void TearDown() override {
        discardHeldDeletions();
        setHeldDeletionsFile(String());
        setArchive(L"", L"", 0);
        setDeleteLimit(0);
        SyncTrees::TearDown();
    }
    void limit(int32_t items) { setDeleteLimit(items); }
    void run() {
        syncRequested = true;
        syncThread(nullptr);
    }
    static Tree files(const std::wstring& prefix, int count) {
        Tree tree;
        for (int i = 0; i < count; ++i) tree[prefix + L"f" + std::to_wstring(i) + L".txt"] = "x";
        return tree;
    }
    std::wstring heldLine(uint64_t items) const {
        return kHeldBefore + std::to_wstring(items) + kHeldMiddle + source + kHeldAfter;
    }
    static std::wstring appliedLine(int deleted, int failed, int kept) {
        return kAppliedBefore + std::to_wstring(deleted) + kAppliedDeleted + std::to_wstring(failed) +
               kAppliedFailed + std::to_wstring(kept) + kAppliedKept;
    }
};

// Above the limit nothing is deleted (copies go on), until applied.
TEST_F(SafetyNetSync, MoreThanTheLimitWaitsUntilApplied) {
    limit(4);
    Tree kept = files(L"", 20);
    writeTree(source, kept);
    Tree extra = files(L"old\\", 5);  // a folder of five: six items
    extra[L"stale.txt"] = "s";
    Tree all = kept;
    all.insert(extra.begin(), extra.end());
    all[L"old\\"] = "";
    writeTree(target, all);
    writeTree(source, {{L"new.txt", "n"}});
    kept[L"new.txt"] = "n";
    all[L"new.txt"] = "n";

    run();
    EXPECT_EQ(all, readTree(target));
    std::vector<std::wstring> lines = takeLines();
    EXPECT_EQ(1, countOf(lines, heldLine(7)));
    EXPECT_EQ(0, countOf(lines, kDeleteFileLine + std::wstring(L"0")));
    EXPECT_EQ(7u, heldItemCount());
    EXPECT_TRUE(deletionsWaiting);

    HeldOutcome outcome = applyHeldDeletions();
    EXPECT_EQ(7u, outcome.deleted);
    EXPECT_EQ(0u, outcome.failed + outcome.kept);
    EXPECT_EQ(kept, readTree(target));
    EXPECT_EQ(1, countOf(takeLines(), appliedLine(7, 0, 0)));
    EXPECT_EQ(0u, heldItemCount());
    EXPECT_FALSE(deletionsWaiting);
}

// Up to the limit the deletions are made as ever.
TEST_F(SafetyNetSync, UpToTheLimitNothingWaits) {
    limit(6);
    writeTree(source, files(L"", 20));
    Tree all = files(L"", 26);
    writeTree(target, all);
    run();
    EXPECT_EQ(files(L"", 20), readTree(target));
    EXPECT_EQ(0u, heldItemCount());
}

struct HalfCase {
    const char* name;
    int mirrored;
    int removed;
    bool held;
};

// More than half of the mirrored files waits too, once the source has more
// than ten of them: the boundaries on both counts.
TEST_F(SafetyNetSync, MoreThanHalfOfTheMirroredFilesWaits) {
    const HalfCase cases[] = {
        {"twelve of twenty", 20, 12, true},
        {"ten of twenty", 20, 10, false},
        {"eleven of twenty", 20, 11, true},
        {"a handful of eight", 8, 8, false},
        {"ten of ten", 10, 10, false},
        {"eleven of eleven", 11, 11, true},
        {"six of eleven", 11, 6, true},
        {"five of eleven", 11, 5, false},
        {"ten of twelve", 12, 10, true},
        {"seven of twelve", 12, 7, true},
        {"six of twelve", 12, 6, false},
    };
    for (const HalfCase& c : cases) {
        SCOPED_TRACE(c.name);
        limit(1000);
        removeTreeForTests(source);
        removeTreeForTests(target);
        makeFolder(source);
        makeFolder(target);
        writeTree(target, files(L"", c.mirrored));
        Tree left;
        for (int i = c.removed; i < c.mirrored; ++i) left[L"f" + std::to_wstring(i) + L".txt"] = "x";
        writeTree(source, left);
        run();
        EXPECT_EQ(c.held ? files(L"", c.mirrored) : left, readTree(target));
        EXPECT_EQ(c.held ? static_cast<uint64_t>(c.removed) : 0u, heldItemCount());
        discardHeldDeletions();
        takeLines();
    }
}

// A source item back before the deletions are applied keeps its target item;
// discarded deletions are found again by the next synchronization.
TEST_F(SafetyNetSync, ApplyKeepsWhatCameBackAndDiscardAsksAgain) {
    limit(2);
    writeTree(target, files(L"", 5));
    run();
    ASSERT_EQ(5u, heldItemCount());
    writeTree(source, {{L"f3.txt", "x"}});
    HeldOutcome outcome = applyHeldDeletions();
    EXPECT_EQ(4u, outcome.deleted);
    EXPECT_EQ(1u, outcome.kept);
    EXPECT_EQ((Tree{{L"f3.txt", "x"}}), readTree(target));

    writeTree(target, files(L"again", 4));
    run();
    ASSERT_EQ(4u, heldItemCount());
    takeLines();
    EXPECT_EQ(4u, discardHeldDeletions());
    std::vector<std::wstring> lines = takeLines();
    EXPECT_EQ(1, countOf(lines, kDiscardedBefore + std::wstring(L"4") + kDiscardedAfter));
    EXPECT_FALSE(deletionsWaiting);
    EXPECT_EQ(5u, readTree(target).size());
    run();
    EXPECT_EQ(4u, heldItemCount());
}

//--- held deletions across a restart

bool fitsTheConfiguration(const HeldDeletion& deletion, const String& sourceFolder) {
    return isMirrorOf(deletion.target, deletion.source, sourceFolder);
}

// The program closed (or was killed) and started again: what it held is
// forgotten in memory, and held.txt is what the last session left.
void restartWith(const std::wstring& file, const std::wstring& leftByTheLastSession) {
    std::wstring kept = file + L".kept";
    DeleteFileW(kept.c_str());
    CopyFileW(file.c_str(), kept.c_str(), FALSE);
    discardHeldDeletions();  // removes held.txt
    if (!leftByTheLastSession.empty()) writeUtf16File(file, leftByTheLastSession);
    else MoveFileExW(kept.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
    DeleteFileW(kept.c_str());
}

// Held as they are held, in held.txt beside the exe; at the next start held
// again with the same line, the grey icon and the items, until applied.
TEST_F(SafetyNetSync, WhatIsHeldIsKeptInTheFileAndHeldAgainAtTheNextStart) {
    setHeldDeletionsFile(String(heldFile.c_str()));
    limit(4);
    writeTree(target, files(L"", 7));
    writeTree(target, {{L"old\\a.txt", "a"}});
    run();
    ASSERT_EQ(9u, heldItemCount());  // seven files, old and its file
    ASSERT_TRUE(fileExists(heldFile));
    EXPECT_FALSE(fileExists(heldFile + L".new"));
    std::wstring saved = readUtf16File(heldFile);
    EXPECT_EQ(0xFEFF, saved[0]);
    EXPECT_EQ(8, std::count(saved.begin(), saved.end(), L'\n'));  // the outermost items, one a line

    restartWith(heldFile, L"");
    EXPECT_EQ(0u, heldItemCount());
    takeLines();
    EXPECT_EQ(9u, restoreHeldDeletions(fitsTheConfiguration));
    EXPECT_EQ(9u, heldItemCount());
    EXPECT_TRUE(deletionsWaiting);
    EXPECT_EQ(1, countOf(takeLines(), heldLine(9)));

    // A run finds them held and leaves them so, also without a limit now.
    limit(0);
    run();
    EXPECT_EQ(9u, heldItemCount());
    EXPECT_EQ(9u, readTree(target).size());

    HeldOutcome outcome = applyHeldDeletions();
    EXPECT_EQ(9u, outcome.deleted);
    EXPECT_TRUE(readTree(target).empty());
    EXPECT_FALSE(fileExists(heldFile));  // nothing held, no file
    EXPECT_FALSE(deletionsWaiting);
}

// What no longer fits the configuration (another target, a source no longer
// configured, a line that cannot be read) is dropped with a line, deleting
// nothing; the rest waits, and the file keeps only that.
TEST_F(SafetyNetSync, TheLastSessionsItemsThatNoLongerFitAreDroppedWithALine) {
    setHeldDeletionsFile(String(heldFile.c_str()));
    writeTree(target, {{L"a.txt", "a"}, {L"b.txt", "b"}});
    std::wstring elsewhere = folder / L"elsewhere";
    writeTree(elsewhere, {{L"c.txt", "c"}});
    std::wstring gone = folder / L"gone";
    restartWith(heldFile, L"1*" + source + L"*" + target + L"\\a.txt*" + source + L"\\a.txt\r\n" +
                              L"1*" + source + L"*" + elsewhere + L"\\c.txt*" + source + L"\\c.txt\r\n" +
                              L"1*" + gone + L"*" + target + L"\\b.txt*" + gone + L"\\b.txt\r\n" +
                              L"1*" + source + L"*" + target + L"*" + source + L"\r\n" +
                              L"not a line of held deletions\r\n");
    takeLines();
    EXPECT_EQ(1u, restoreHeldDeletions(fitsTheConfiguration));
    std::vector<std::wstring> lines = takeLines();
    EXPECT_EQ(1, countOf(lines, heldLine(1)));
    EXPECT_EQ(1, countOf(lines, kHeldDroppedBefore + std::wstring(L"2") + kHeldDroppedMiddle + source + kHeldDroppedAfter));
    EXPECT_EQ(1, countOf(lines, kHeldDroppedBefore + std::wstring(L"1") + kHeldDroppedMiddle + gone + kHeldDroppedAfter));
    EXPECT_EQ(1, countOf(lines, kHeldDroppedBefore + std::wstring(L"1") + kHeldLinesDroppedMiddle + heldFile +
                                    kHeldLinesDroppedAfter));
    EXPECT_EQ((Tree{{L"a.txt", "a"}, {L"b.txt", "b"}}), readTree(target));
    EXPECT_EQ("c", readBytes(elsewhere + L"\\c.txt"));
    std::wstring saved = readUtf16File(heldFile);
    EXPECT_EQ(1, std::count(saved.begin(), saved.end(), L'\n'));
    EXPECT_NE(std::wstring::npos, saved.find(target + L"\\a.txt"));
}

// A run meets what an earlier one held: items held stay held, its own
// findings are judged as ever, and a folder it would delete that holds held
// items is held with them (one item, counted once).
TEST_F(SafetyNetSync, ARunHoldsItsOwnFindingsBesideWhatIsHeld) {
    limit(4);
    writeTree(source, {{L"Docs\\", ""}});
    writeTree(target, files(L"Docs\\", 5));
    run();
    ASSERT_EQ(5u, heldItemCount());  // Docs\f0.txt .. f4.txt (the folder is in the source)
    writeTree(target, {{L"stray.txt", "s"}});
    takeLines();
    run();  // one item of its own, under the limit: deleted; the held ones stay
    EXPECT_FALSE(fileExists(target + L"\\stray.txt"));
    EXPECT_EQ(5u, heldItemCount());
    EXPECT_EQ(5u, readTree(target + L"\\Docs").size());

    removeTreeForTests(source + L"\\Docs");  // now the folder goes too
    takeLines();
    run();
    EXPECT_EQ(1, countOf(takeLines(), heldLine(6)));
    EXPECT_EQ(6u, heldItemCount());
    HeldOutcome outcome = applyHeldDeletions();
    EXPECT_EQ(6u, outcome.deleted);
    EXPECT_TRUE(readTree(target).empty());
}

// No limit, no line: the deletions of a configuration without the setting.
TEST_F(SafetyNetSync, WithoutALimitEverythingIsDeletedAsBefore) {
    writeTree(target, files(L"", 50));
    run();
    EXPECT_TRUE(readTree(target).empty());
    EXPECT_EQ(0u, heldItemCount());
}

// The synchronization's deletes and updates go through the archive.
TEST_F(SafetyNetSync, WhatTheRunDeletesOrUpdatesIsArchived) {
    std::wstring archive = folder / L"archive";
    setArchive(archive.c_str(), target.c_str(), 30);
    writeTree(source, {{L"a.txt", "new a"}});
    writeTree(target, {{L"a.txt", "old a"}, {L"gone\\g.txt", "g"}, {L"b.txt", "b"}});
    setLastWriteTime(source + L"\\a.txt", 133000000000000000ull);
    setLastWriteTime(target + L"\\a.txt", 132000000000000000ull);
    run();
    EXPECT_EQ((Tree{{L"a.txt", "new a"}}), readTree(target));
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::wstring day = archive + L"\\" + dayFolderName(now).orEmpty();
    EXPECT_EQ((Tree{{L"a.txt", "old a"}, {L"gone\\", ""}, {L"gone\\g.txt", "g"}, {L"b.txt", "b"}}), readTree(day));
    EXPECT_EQ(132000000000000000ull, lastWriteTime(day + L"\\a.txt"));
}

// An archive that lies where the run goes (the start-up checks refuse that,
// but the walks leave it alone all the same): nothing of it is compared,
// copied into or deleted.
TEST_F(SafetyNetSync, TheArchiveInTheTargetIsNeverWalked) {
    std::wstring archive = target + L"\\Archive";
    setArchive(archive.c_str(), target.c_str(), 30);
    writeTree(target, {{L"Archive\\2026-01-01\\old.txt", "old"}, {L"x.txt", "x"}});
    writeTree(source, {{L"Archive\\new.txt", "must not land in the archive"}});
    run();
    Tree tree = readTree(target);
    EXPECT_EQ("old", tree[L"Archive\\2026-01-01\\old.txt"]);
    EXPECT_EQ(0u, tree.count(L"Archive\\new.txt"));
    EXPECT_EQ(0u, tree.count(L"x.txt"));  // archived, so below the archive's day
}

struct ToleranceCase {
    const wchar_t* fileSystem;
    int64_t offset;  // target time - source time, 100-ns units
    bool copied;
};

// The whole path of a decision on the local disk: the tolerance as the start
// decides it from the file system's name, then the run.
TEST_F(SafetyNetSync, TheTargetsToleranceDecidesWhatIsUpToDate) {
    const ToleranceCase cases[] = {
        {L"NTFS", 0, false},        {L"NTFS", 1, true},           {L"FAT32", 19999999, false},
        {L"FAT32", -20000000, false}, {L"FAT32", 20000001, true}, {L"exFAT", 90000, false},
        {L"exFAT", -100001, true},
    };
    const uint64_t sourceTime = 133000000000000000ull;
    for (const ToleranceCase& c : cases) {
        SCOPED_TRACE(narrow(c.fileSystem) + " " + std::to_string(c.offset));
        settings.timeTolerance = toleranceOfFileSystem(c.fileSystem);
        writeTree(source, {{L"a.txt", "source"}});
        writeTree(target, {{L"a.txt", "target"}});
        setLastWriteTime(source + L"\\a.txt", sourceTime);
        setLastWriteTime(target + L"\\a.txt", sourceTime + c.offset);
        takeLines();
        run();
        EXPECT_EQ(c.copied ? "source" : "target", readBytes(target + L"\\a.txt"));
        std::wstring updating = kUpdatingTheFile + source + L"\\a.txt" + kCopyOk;
        EXPECT_EQ(c.copied ? 1 : 0, countOf(takeLines(), updating));
    }
}

}  // namespace
