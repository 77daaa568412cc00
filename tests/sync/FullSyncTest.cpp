// The full synchronization walk on real trees: what is copied, updated and
// created, its status lines, its stop checks and the path mapping.
#include <gtest/gtest.h>

#include <set>

#include "SyncTestSupport.h"
#include "config/Exclusions.h"
#include "config/Settings.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"
#include "sync/FullSync.h"
#include "sync/SyncTexts.h"

namespace {

// File times count 100-nanosecond steps since 1601, so kOld - 1 and kOld + 1 below are the
// smallest differences a file time can show.
const uint64_t kOld = 130000000000000000ull;  // 2012
const uint64_t kNew = 131000000000000000ull;  // 2016

struct FullSync : SyncTrees {
    FullSync() : SyncTrees(L"fullsync") {}
    // The first argument is the folder to walk and the second the source root that its paths are
    // mapped from. Passing source for both starts the walk at the top.
    int sync() { return syncFolder(source.c_str(), source.c_str(), target.c_str()); }
    std::wstring S(const std::wstring& relative) const { return source + L"\\" + relative; }
    std::wstring T(const std::wstring& relative) const { return target + L"\\" + relative; }
    // A status line names the full source path, not the target's, so a wrong mapping on the target
    // side shows only in the trees.
    std::wstring copied(const std::wstring& relative) const {
        return kCopyingTheFile + S(relative) + kCopyOk;
    }
};

// Comparing as a set leaves the order of the lines open, but it also merges duplicates. Where a
// repeated line matters, the count has to be checked separately.
std::set<std::wstring> asSet(const std::vector<std::wstring>& lines) {
    return std::set<std::wstring>(lines.begin(), lines.end());
}

TEST_F(FullSync, FirstRunCopiesEveryFileAndEveryFolderThenFindsNothingToDo) {
    writeTree(source, {{L"a.txt", "a"},
                       {L"sub\\b.txt", "bb"},
                       {L"sub\\deep\\c.txt", "ccc"},
                       {L"sub\\emptier\\", ""},
                       {L"empty\\", ""}});
    // An old time proves that the copy carries the source's time over: a freshly written target
    // file would otherwise show the present.
    setLastWriteTime(S(L"a.txt"), kOld);

    EXPECT_EQ(0, sync());
    std::vector<std::wstring> lines = takeLines();
    EXPECT_EQ(3u, lines.size());
    EXPECT_EQ((std::set<std::wstring>{copied(L"a.txt"), copied(L"sub\\b.txt"),
                                      copied(L"sub\\deep\\c.txt")}),
              asSet(lines));
    EXPECT_EQ(readTree(source), readTree(target));
    EXPECT_EQ(kOld, lastWriteTime(T(L"a.txt")));

    // The second walk stays silent only because the first one gave every copy its source's time.
    EXPECT_EQ(0, sync());
    EXPECT_TRUE(takeLines().empty());
}

// Each file's target state and what the walk must make of it.
TEST_F(FullSync, DecidesEachFileByExactLastWriteTimeAlone) {
    struct Case {
        const wchar_t* sourceName;
        const wchar_t* targetName;  // null: no target copy
        uint64_t targetTime;
        bool targetIsFolder;
        const wchar_t* lineStart;  // null: no line
        const wchar_t* lineEnd;
        std::string targetAfter;
    };
    // The target text is longer than "source", so the two equal-time rows show that neither size
    // nor content is looked at. One step older and one step newer are both updated: a newer target
    // does not win. Mixed.TXT against mixed.txt shows that names match without regard to case. In
    // the last row a folder occupies the file's name, which is announced as a copy, not an update,
    // and fails.
    const Case cases[] = {
        {L"missing.txt", nullptr, 0, false, kCopyingTheFile, kCopyOk, "source"},
        {L"older.txt", L"older.txt", kOld - 1, false, kUpdatingTheFile, kCopyOk, "source"},
        {L"newer.txt", L"newer.txt", kOld + 1, false, kUpdatingTheFile, kCopyOk, "source"},
        {L"equal.txt", L"equal.txt", kOld, false, nullptr, nullptr, "different and longer"},
        {L"Mixed.TXT", L"mixed.txt", kOld, false, nullptr, nullptr, "different and longer"},
        {L"clash.txt", L"clash.txt", 0, true, kCopyingTheFile, kCopyError, ""},
    };
    for (const Case& c : cases) {
        writeBytes(S(c.sourceName), "source");
        setLastWriteTime(S(c.sourceName), kOld);
        if (!c.targetName) continue;
        if (c.targetIsFolder) {
            makeFolder(T(c.targetName));
        } else {
            writeBytes(T(c.targetName), "different and longer");
            setLastWriteTime(T(c.targetName), c.targetTime);
        }
    }

    sync();
    std::set<std::wstring> lines = asSet(takeLines());
    std::set<std::wstring> expected;
    for (const Case& c : cases) {
        if (c.lineStart) expected.insert(c.lineStart + S(c.sourceName) + c.lineEnd);
        // A row without a target name expects the new copy under the source's name.
        std::wstring copy = T(c.targetName ? c.targetName : c.sourceName);
        if (c.targetIsFolder) {
            EXPECT_TRUE(folderExists(copy)) << narrow(copy);
        } else {
            EXPECT_EQ(c.targetAfter, readBytes(copy)) << narrow(copy);
        }
        // This compares pointers, not text, which works because the table stores the constant
        // itself. Rows with a failed copy or no line have no new time to check.
        if (c.lineStart && c.lineEnd == kCopyOk) {
            EXPECT_EQ(kOld, lastWriteTime(copy));
        }
    }
    EXPECT_EQ(expected, lines);
}

TEST_F(FullSync, ExcludedFilesAreNeitherCopiedNorAnnouncedButTheirFoldersAppear) {
    enforceExclusions = true;
    excludedExtensions.append(L".tmp");
    // The excluded name is a full source path ending in a backslash, and it also covers files
    // deeper down, such as skip\inner\y.txt.
    excludedNames.append((source + L"\\skip\\").c_str());
    writeTree(source, {{L"sub\\x.tmp", "x"}, {L"skip\\inner\\y.txt", "y"}, {L"kept.txt", "k"},
                       {L"old.tmp", "new content"}});
    // The old time differs from that of the freshly written source file, so without the exclusion
    // this file would be updated and read "new content".
    writeBytes(T(L"old.tmp"), "old");
    setLastWriteTime(T(L"old.tmp"), kOld);

    sync();
    EXPECT_EQ(std::vector<std::wstring>{copied(L"kept.txt")}, takeLines());
    EXPECT_TRUE(folderExists(T(L"sub")));
    EXPECT_TRUE(folderExists(T(L"skip\\inner")));
    EXPECT_FALSE(fileExists(T(L"sub\\x.tmp")));
    EXPECT_FALSE(fileExists(T(L"skip\\inner\\y.txt")));
    EXPECT_EQ("old", readBytes(T(L"old.tmp")));
}

// Another program holds the source files open with share mode 0.
TEST_F(FullSync, ALockedFileIsDecidedFromTheListingAndOnlyAFailedCopyIsReported) {
    writeTree(source, {{L"same.txt", "same"}, {L"changed.txt", "changed"}, {L"new.txt", "new"}});
    writeTree(target, {{L"same.txt", "same"}, {L"changed.txt", "old"}});
    setLastWriteTime(S(L"same.txt"), kOld);
    setLastWriteTime(T(L"same.txt"), kOld);
    setLastWriteTime(T(L"changed.txt"), kOld);
    // The lockers live until the test's end and so hold the files during the whole walk. same.txt
    // has equal times on both sides and needs no opening; the other two must be opened to be
    // copied, and that fails.
    FileLocker same(S(L"same.txt"));
    FileLocker changed(S(L"changed.txt"));
    FileLocker added(S(L"new.txt"));

    sync();
    EXPECT_EQ((std::set<std::wstring>{kUpdatingTheFile + S(L"changed.txt") + kUpdateError,
                                      kCopyingTheFile + S(L"new.txt") + kCopyError}),
              asSet(takeLines()));
    EXPECT_EQ("old", readBytes(T(L"changed.txt")));
}

// The roots with and without their trailing backslash map to the same places:
// no doubled separator, none lost.
TEST_F(FullSync, RootsMapWithExactlyOneSeparatorWhateverTheirEnds) {
    writeTree(source, {{L"a.txt", "a"}, {L"sub\\b.txt", "b"}});
    // The pair without any trailing backslash is missing here because the other tests run with it.
    const std::wstring roots[][2] = {{source, target + L"\\"},
                                     {source + L"\\", target},
                                     {source + L"\\", target + L"\\"}};
    for (const auto& pair : roots) {
        // Each round needs an empty target. With the last round's copies in place the times would
        // match, no line would be written, and the count of three at the end would fail.
        removeTreeForTests(target);
        makeFolder(target);  // (a target folder that is gone is never made again by a walk)
        syncFolder(pair[0].c_str(), pair[0].c_str(), pair[1].c_str());
        EXPECT_EQ(readTree(source), readTree(target)) << narrow(pair[0]) << " " << narrow(pair[1]);
        // This is where a.txt would land if the separator were lost: "target" and "a.txt" run
        // together, beside the target folder.
        EXPECT_FALSE(fileExists(folder / L"targeta.txt"));
    }
    // The lines must be identical in all three rounds, so a doubled backslash in the reported
    // source path would lower the count.
    EXPECT_EQ(3, countOf(takeLines(), copied(L"a.txt")));
}

TEST_F(FullSync, AFolderThatCannotBeListedGivesMinusOneAndNoLine) {
    // The failure is told by the return value alone, and the target stays untouched.
    EXPECT_EQ(-1, syncFolder((source + L"\\none").c_str(), source.c_str(), target.c_str()));
    EXPECT_TRUE(takeLines().empty());
    EXPECT_TRUE(readTree(target).empty());
}

TEST_F(FullSync, ATargetInsideTheSourceIsNotCopiedIntoItself) {
    writeTree(source, {{L"a.txt", "a"}, {L"sub\\b.txt", "b"}});
    // The target exists before the walk starts, so the source's own listing contains it. The
    // expected tree has no mirror folder inside mirror.
    std::wstring inner = S(L"mirror");
    makeFolder(inner);
    EXPECT_EQ(0, syncFolder(source.c_str(), source.c_str(), inner.c_str()));
    EXPECT_EQ((Tree{{L"a.txt", "a"}, {L"sub\\", ""}, {L"sub\\b.txt", "b"}}), readTree(inner));
}

TEST_F(FullSync, AStopBeforeTheWalkEndsItAtTheSecondEntry) {
    writeTree(source, {{L"a.txt", "a"}, {L"sub\\b.txt", "b"}});
    // An ordinary folder lists "." first, so the stop is seen at the second entry before anything
    // is created. The result is still 0: a stop is not a failed listing.
    syncRequested = false;
    EXPECT_EQ(0, sync());
    EXPECT_EQ(std::vector<std::wstring>{kSyncAborted}, takeLines());
    EXPECT_TRUE(readTree(target).empty());
}

TEST_F(FullSync, ShutdownStopsTheWalkLikeAStopRequest) {
    writeTree(source, {{L"a.txt", "a"}, {L"sub\\b.txt", "b"}});
    exitRequested = true;
    EXPECT_EQ(0, sync());
    EXPECT_TRUE(readTree(target).empty());
}

// The stop comes while the walk copies files three levels below the source:
// each open listing that still has an entry to return writes one abort line,
// and no copy follows.
TEST_F(FullSync, AStopThreeLevelsDeepWritesOneAbortLinePerOpenListing) {
    Tree tree = {{L"top.txt", "t"}, {L"l1\\one.txt", "1"}, {L"l1\\l2\\two.txt", "2"}};
    // With this many files the stop, which comes at one of them, still finds entries left in l3.
    for (int i = 0; i < 300; ++i) tree[L"l1\\l2\\l3\\f" + std::to_wstring(i) + L".txt"] = "x";
    writeTree(source, tree);
    // A level has an entry left after its subfolder unless that is its last.
    int expectedAborts = 1;  // l3: stopped among its 300 files
    const wchar_t* levels[][2] = {{L"", L"l1"}, {L"l1", L"l2"}, {L"l1\\l2", L"l3"}};
    for (const auto& level : levels) {
        // For the top level the name is empty, and source is used as it is, without a trailing
        // backslash.
        std::vector<std::wstring> order = listingOrder(level[0][0] ? S(level[0]) : source);
        // If l1 is listed before top.txt, l2 before one.txt and l3 before two.txt, each of the
        // three levels adds one and 4 abort lines are expected. Where the subfolder comes last,
        // its parent's listing simply ends and writes none.
        if (order.back() != level[1]) ++expectedAborts;
    }

    Stopper stopper(L"\\l1\\l2\\l3\\f");
    sync();
    ASSERT_TRUE(stopper.fired());
    std::vector<std::wstring> lines = takeLines();
    auto firstAbort = std::find(lines.begin(), lines.end(), kSyncAborted);
    ASSERT_NE(lines.end(), firstAbort);
    // Together with the next check this shows that everything from the first abort line on is an
    // abort line, so no copy was reported after the stop.
    EXPECT_EQ(expectedAborts, lines.end() - firstAbort);
    EXPECT_EQ(expectedAborts, countOf(lines, kSyncAborted));
    EXPECT_LT(readTree(T(L"l1\\l2\\l3")).size(), 300u);
}

// A drive root lists no "." entry: its first entry can be a real folder, which
// is created before the stop is seen.
TEST_F(FullSync, AStopAtADriveRootsFirstFolderIsReportedAfterCreatingIt) {
    std::vector<std::wstring> order = listingOrder(L"C:");
    ASSERT_FALSE(order.empty());
    DWORD attributes = GetFileAttributesW((L"C:\\" + order.front()).c_str());
    // What a drive root lists first depends on the machine, so the test runs only where that is a
    // real folder.
    if (order.front() == L"." || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        GTEST_SKIP() << "the drive root lists no folder first";
    }
    // This must come before the call: the walk starts at the real C: drive, and only the stop
    // keeps it from copying on.
    syncRequested = false;
    EXPECT_EQ(0, syncFolder(L"C:\\", L"C:\\", target.c_str()));
    EXPECT_EQ(std::vector<std::wstring>{kSyncAbortedAfterFolder}, takeLines());
    EXPECT_EQ((Tree{{order.front() + L"\\", ""}}), readTree(target));
}

// A linked folder in a source is mirrored as the folder it shows, as
// Explorer shows it; what it points to is only read.
TEST_F(FullSync, ALinkedFolderIsMirroredAsTheFolderItShows) {
    const Tree outside = {{L"secret.txt", "s"}, {L"inner\\", ""}, {L"inner\\deep.txt", "d"}};
    writeTree(folder / L"outside", outside);
    writeTree(source, {{L"own.txt", "o"}});
    if (!makeFolderLink(S(L"link"), folder / L"outside")) GTEST_SKIP() << "no folder links here";
    sync();
    // The link goes as soon as the walk is over, so no later step can reach the outside folder
    // through the source.
    removeFolderLink(S(L"link"));
    EXPECT_EQ((Tree{{L"own.txt", "o"}, {L"link\\", ""}, {L"link\\secret.txt", "s"}, {L"link\\inner\\", ""},
                    {L"link\\inner\\deep.txt", "d"}}),
              readTree(target));
    EXPECT_EQ(outside, readTree(folder / L"outside"));
}

}  // namespace
