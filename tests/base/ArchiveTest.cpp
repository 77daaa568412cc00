// The archive on real folders: what a delete or an overwrite in the target
// takes goes to the day folder under its path below the target, with its
// content and its last-write time; names taken that day get a number;
// folders merge; another volume is crossed by a copy; a failed move leaves
// the target as it was, with a line that says why; old day folders go.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Archive.h"
#include "base/BaseTexts.h"
#include "base/CopyEngine.h"
#include "base/Deletion.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/TargetGuard.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"
#include "text/Paths.h"

namespace {

const uint64_t kOldTime = 132000000001234567ull;  // 100 ns to spare: kept exactly

struct ArchiveTest : ::testing::Test {
    TempFolder folder{L"archive"};
    std::wstring target = folder / L"target";
    std::wstring archive = folder / L"archive";

    void SetUp() override {
        initialiseStateFlags();
        logQueue().clear();
        logToFile = true;  // the lines land in the log queue
        makeFolder(target);
        makeFolder(archive);
        switchOn(archive);
    }
    void TearDown() override {
        setArchive(L"", L"", 0);
        protectTargetFolder(L"");
        initialiseStateFlags();
        logQueue().clear();
    }
    void switchOn(const std::wstring& folderPath, int32_t days = 30) {
        protectTargetFolder(target.c_str());
        setArchive(folderPath.c_str(), target.c_str(), days);
    }
    static std::wstring today() {
        SYSTEMTIME now;
        GetLocalTime(&now);
        return dayFolderName(now).orEmpty();
    }
    std::wstring inTarget(const std::wstring& relative) const { return target + L"\\" + relative; }
    std::wstring archived(const std::wstring& relative) const {
        return archive + L"\\" + today() + L"\\" + relative;
    }
    void writeOld(const std::wstring& path, const std::string& bytes) {
        writeBytes(path, bytes);
        setLastWriteTime(path, kOldTime);
    }
    std::vector<std::wstring> lines() {
        std::vector<std::wstring> texts;
        StringList& queue = logQueue();
        for (uint32_t i = 0; i < queue.count(); ++i) {
            std::wstring line = queue.get(i).orEmpty();
            size_t blanks = line.find(L"  ");
            texts.push_back(blanks == std::wstring::npos ? line : line.substr(blanks + 2));
        }
        return texts;
    }
};

TEST_F(ArchiveTest, ADeletedFileKeepsItsPathContentAndTime) {
    makeFolder(inTarget(L"Docs\\Deep"));
    writeOld(inTarget(L"Docs\\Deep\\a.txt"), "version one");
    EXPECT_TRUE(deleteWithRetry(inTarget(L"Docs\\Deep\\a.txt").c_str()));
    EXPECT_FALSE(fileExists(inTarget(L"Docs\\Deep\\a.txt")));
    EXPECT_TRUE(folderExists(inTarget(L"Docs\\Deep")));  // only the file went
    EXPECT_EQ("version one", readBytes(archived(L"Docs\\Deep\\a.txt")));
    EXPECT_EQ(kOldTime, lastWriteTime(archived(L"Docs\\Deep\\a.txt")));
    EXPECT_TRUE(lines().empty());
}

TEST_F(ArchiveTest, NamesTakenThatDayGetANumberBeforeTheExtension) {
    const char* versions[] = {"one", "two", "three"};
    for (const char* version : versions) {
        writeBytes(inTarget(L"report.txt"), version);
        writeBytes(inTarget(L"README"), version);
        writeBytes(inTarget(L".profile"), version);
        ASSERT_TRUE(deleteTree(inTarget(L"report.txt").c_str()));
        ASSERT_TRUE(deleteTree(inTarget(L"README").c_str()));
        ASSERT_TRUE(deleteTree(inTarget(L".profile").c_str()));
    }
    EXPECT_EQ("one", readBytes(archived(L"report.txt")));
    EXPECT_EQ("two", readBytes(archived(L"report (2).txt")));
    EXPECT_EQ("three", readBytes(archived(L"report (3).txt")));
    EXPECT_EQ("three", readBytes(archived(L"README (3)")));
    EXPECT_EQ("two", readBytes(archived(L".profile (2)")));
}

// A folder goes whole; one whose name the day already holds as a folder joins
// it; one whose name is a file there gets a number.
TEST_F(ArchiveTest, FoldersGoWholeAndMergeWithTheDaysFolderOfTheirName) {
    makeFolder(inTarget(L"Photos\\2024"));
    writeOld(inTarget(L"Photos\\2024\\a.jpg"), "a1");
    writeOld(inTarget(L"Photos\\b.jpg"), "b1");
    ASSERT_TRUE(deleteWithRetry(inTarget(L"Photos").c_str()));
    EXPECT_FALSE(folderExists(inTarget(L"Photos")));
    EXPECT_EQ("a1", readBytes(archived(L"Photos\\2024\\a.jpg")));
    EXPECT_EQ(kOldTime, lastWriteTime(archived(L"Photos\\2024\\a.jpg")));

    makeFolder(inTarget(L"Photos\\2024"));
    writeBytes(inTarget(L"Photos\\2024\\a.jpg"), "a2");
    writeBytes(inTarget(L"Photos\\c.jpg"), "c2");
    ASSERT_TRUE(deleteWithRetry(inTarget(L"Photos").c_str()));
    EXPECT_EQ("a1", readBytes(archived(L"Photos\\2024\\a.jpg")));
    EXPECT_EQ("a2", readBytes(archived(L"Photos\\2024\\a (2).jpg")));
    EXPECT_EQ("b1", readBytes(archived(L"Photos\\b.jpg")));
    EXPECT_EQ("c2", readBytes(archived(L"Photos\\c.jpg")));

    writeBytes(inTarget(L"Notes"), "a file first");
    ASSERT_TRUE(deleteTree(inTarget(L"Notes").c_str()));
    makeFolder(inTarget(L"Notes"));
    writeBytes(inTarget(L"Notes\\n.txt"), "then a folder");
    ASSERT_TRUE(deleteTree(inTarget(L"Notes").c_str()));
    EXPECT_EQ("a file first", readBytes(archived(L"Notes")));
    EXPECT_EQ("then a folder", readBytes(archived(L"Notes (2)\\n.txt")));
}

TEST_F(ArchiveTest, AnOverwriteKeepsTheOldVersion) {
    std::wstring source = folder / L"new.txt";
    writeBytes(source, "new");
    writeOld(inTarget(L"a.txt"), "old");
    String longSource = longPath(source.c_str());
    String longTarget = longPath(inTarget(L"a.txt").c_str());
    ASSERT_TRUE(copyFileOver(longSource.orEmpty(), longTarget.orEmpty()));
    EXPECT_EQ("new", readBytes(inTarget(L"a.txt")));
    EXPECT_EQ("old", readBytes(archived(L"a.txt")));
    EXPECT_EQ(kOldTime, lastWriteTime(archived(L"a.txt")));

    // The same through copyItem, the live mirror's copy: a second version that day.
    writeBytes(source, "newer");
    EXPECT_EQ(CopyDone, copyItem(source.c_str(), inTarget(L"a.txt").c_str()));
    EXPECT_EQ("newer", readBytes(inTarget(L"a.txt")));
    EXPECT_EQ("new", readBytes(archived(L"a (2).txt")));

    // A new file replaces nothing and archives nothing.
    EXPECT_EQ(CopyDone, copyItem(source.c_str(), inTarget(L"b.txt").c_str()));
    EXPECT_FALSE(fileExists(archived(L"b.txt")));
}

// A copy that fails after the old version went to the archive puts it back.
TEST_F(ArchiveTest, AFailedOverwriteLeavesTheTargetAsItWas) {
    writeOld(inTarget(L"a.txt"), "old");
    String missing = longPath((folder / L"gone.txt").c_str());
    String longTarget = longPath(inTarget(L"a.txt").c_str());
    EXPECT_FALSE(copyFileOver(missing.orEmpty(), longTarget.orEmpty()));
    EXPECT_EQ("old", readBytes(inTarget(L"a.txt")));
    EXPECT_EQ(kOldTime, lastWriteTime(inTarget(L"a.txt")));
    EXPECT_FALSE(fileExists(archived(L"a.txt")));
}

TEST_F(ArchiveTest, AFailedMoveMeansNoDeleteAndNoOverwrite) {
    std::wstring unreachable = folder / L"no\\such\\archive";
    switchOn(unreachable);
    writeBytes(inTarget(L"a.txt"), "kept");
    EXPECT_FALSE(deleteWithRetry(inTarget(L"a.txt").c_str()));
    EXPECT_EQ("kept", readBytes(inTarget(L"a.txt")));
    std::wstring why = kArchiveFailedBefore + inTarget(L"a.txt") + kArchiveFailedAs + unreachable +
                       kArchiveFailedError + L"3" + kArchiveNotDeleted;
    EXPECT_EQ((std::vector<std::wstring>{why}), lines());  // once for the three attempts

    logQueue().clear();
    std::wstring source = folder / L"new.txt";
    writeBytes(source, "new");
    EXPECT_EQ(CopyFailed, copyItem(source.c_str(), inTarget(L"a.txt").c_str()));
    EXPECT_EQ("kept", readBytes(inTarget(L"a.txt")));
    why = kArchiveFailedBefore + inTarget(L"a.txt") + kArchiveFailedAs + unreachable + kArchiveFailedError +
          L"3" + kArchiveNotReplaced;
    EXPECT_EQ((std::vector<std::wstring>{why}), lines());

    // A file that another program holds open cannot be moved either.
    switchOn(archive);
    logQueue().clear();
    {
        FileLocker locker(inTarget(L"a.txt"));
        EXPECT_FALSE(deleteTree(inTarget(L"a.txt").c_str()));
    }
    EXPECT_EQ("kept", readBytes(inTarget(L"a.txt")));
    ASSERT_EQ(1u, lines().size());
    EXPECT_EQ(0u, lines()[0].find(kArchiveFailedBefore + inTarget(L"a.txt") + kArchiveFailedAs));
}

// The archive folder gone while the program runs: made again on the next need.
TEST_F(ArchiveTest, AnArchiveFolderRemovedMeanwhileIsMadeAgain) {
    writeBytes(inTarget(L"a.txt"), "1");
    ASSERT_TRUE(deleteTree(inTarget(L"a.txt").c_str()));
    removeTreeForTests(archive);
    writeBytes(inTarget(L"a.txt"), "2");
    ASSERT_TRUE(deleteTree(inTarget(L"a.txt").c_str()));
    EXPECT_EQ("2", readBytes(archived(L"a.txt")));
}

// The setting written with backslashes at its end names the same folder.
TEST_F(ArchiveTest, BackslashesAtTheEndOfTheSettingDoNotMatter) {
    switchOn(archive + L"\\\\");
    writeBytes(inTarget(L"a.txt"), "a");
    ASSERT_TRUE(deleteTree(inTarget(L"a.txt").c_str()));
    EXPECT_EQ("a", readBytes(archived(L"a.txt")));
}

// Another volume (/dev/shm is a tmpfs): the rename is refused there, so the
// item is copied and then deleted.
TEST_F(ArchiveTest, AnotherVolumeIsCrossedByACopy) {
    std::wstring other = L"Z:\\dev\\shm\\quarnel-archive-" + std::to_wstring(GetCurrentProcessId());
    makeFolder(other);
    if (!folderExists(other)) GTEST_SKIP() << "no tmpfs at /dev/shm";
    switchOn(other);
    makeFolder(inTarget(L"Docs\\Sub"));
    writeOld(inTarget(L"Docs\\Sub\\a.txt"), "across");
    writeOld(inTarget(L"b.txt"), "file across");
    EXPECT_TRUE(deleteWithRetry(inTarget(L"Docs").c_str()));
    EXPECT_TRUE(deleteWithRetry(inTarget(L"b.txt").c_str()));
    std::wstring day = other + L"\\" + today();
    EXPECT_FALSE(folderExists(inTarget(L"Docs")));
    EXPECT_FALSE(fileExists(inTarget(L"b.txt")));
    EXPECT_EQ("across", readBytes(day + L"\\Docs\\Sub\\a.txt"));
    EXPECT_EQ(kOldTime, lastWriteTime(day + L"\\Docs\\Sub\\a.txt"));
    EXPECT_EQ("file across", readBytes(day + L"\\b.txt"));
    EXPECT_EQ(kOldTime, lastWriteTime(day + L"\\b.txt"));
    removeTreeForTests(other);
}

// What does not lie below the target folder is deleted as ever, and the
// archive's own items are never archived again.
TEST_F(ArchiveTest, OnlyItemsBelowTheTargetGoThere) {
    std::wstring outside = folder / L"log.txt";
    writeBytes(outside, "log");
    EXPECT_TRUE(deleteWithRetry(outside.c_str()));
    EXPECT_FALSE(fileExists(archived(L"log.txt")));

    struct Case {
        std::wstring item;
        bool archived;
    } const cases[] = {
        {target + L"\\a.txt", true},
        {target + L"\\\\x\\a.txt", true},
        {target, false},
        {target + L"\\", false},
        {folder / L"targetx\\a.txt", false},
        {archive + L"\\" + today() + L"\\a.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.item));
        EXPECT_EQ(c.archived, archivesItem(String(c.item.c_str())));
    }
    // An archive inside the target folder is not part of the mirror.
    std::wstring inside = target + L"\\Archive";
    switchOn(inside);
    EXPECT_FALSE(archivesItem(String((inside + L"\\x.txt").c_str())));
    EXPECT_TRUE(isArchiveEntry(String(target.c_str()), L"ARCHIVE"));
    EXPECT_TRUE(isArchiveEntry(String((target + L"\\").c_str()), L"Archive"));
    EXPECT_FALSE(isArchiveEntry(String(target.c_str()), L"Archive2"));
    EXPECT_FALSE(isArchiveEntry(String(inside.c_str()), L"Archive"));
}

// A folder link in the target is removed as a link, never archived or walked.
TEST_F(ArchiveTest, AFolderLinkIsOnlyALink) {
    std::wstring elsewhere = folder / L"elsewhere";
    makeFolder(elsewhere);
    writeBytes(elsewhere + L"\\precious.txt", "precious");
    LinkMade made = makeFolderLink(target, L"link", L"..\\elsewhere");
    if (made == NoLink) GTEST_SKIP() << "no folder links here";
    deleteWithRetry(inTarget(L"link").c_str());
    EXPECT_EQ("precious", readBytes(elsewhere + L"\\precious.txt"));
    EXPECT_FALSE(fileExists(archived(L"link\\precious.txt")));
    if (linkPresent(made, target, L"link")) removeLinkForTests(made, target, L"link");
}

TEST(ArchiveDays, DayFolderNamesAndTheirDates) {
    SYSTEMTIME day = {};
    day.wYear = 2026;
    day.wMonth = 3;
    day.wDay = 7;
    EXPECT_EQ(std::wstring(L"2026-03-07"), dayFolderName(day).orEmpty());
    SYSTEMTIME read;
    EXPECT_TRUE(dayOfFolderName(L"2026-03-07", read));
    EXPECT_EQ(2026, read.wYear);
    EXPECT_EQ(3, read.wMonth);
    EXPECT_EQ(7, read.wDay);
    const wchar_t* notDays[] = {L"2026-3-07", L"2026-13-01", L"2026-02-30", L"2026-03-07x", L"notes", L""};
    for (const wchar_t* name : notDays) EXPECT_FALSE(dayOfFolderName(name, read)) << narrow(name);
}

struct PruneCase {
    int32_t keptDays;
    std::vector<std::wstring> left;
};

// Day folders made for the test, as of 2026-03-31: only those more than the
// kept number of days old go, each with its line; other names stay.
TEST_F(ArchiveTest, PruningRemovesDayFoldersOlderThanTheKeptDays) {
    SYSTEMTIME today = {};
    today.wYear = 2026;
    today.wMonth = 3;
    today.wDay = 31;
    const std::vector<std::wstring> all = {L"2026-01-30", L"2026-03-01", L"2026-03-30", L"2026-03-31",
                                           L"2026-04-02", L"notes"};
    const PruneCase cases[] = {
        {30, {L"2026-03-01", L"2026-03-30", L"2026-03-31", L"2026-04-02", L"notes"}},
        {1, {L"2026-03-30", L"2026-03-31", L"2026-04-02", L"notes"}},
        {0, all},
    };
    for (const PruneCase& c : cases) {
        SCOPED_TRACE(c.keptDays);
        logQueue().clear();
        removeTreeForTests(archive);
        for (const std::wstring& name : all) {
            makeFolder(archive + L"\\" + name + L"\\Docs");
            writeBytes(archive + L"\\" + name + L"\\Docs\\a.txt", "a");
        }
        writeBytes(archive + L"\\2026-01-01", "a file named like a day");
        switchOn(archive, c.keptDays);
        int removed = pruneArchive(today);
        std::vector<std::wstring> left;
        for (const std::wstring& name : all) {
            if (folderExists(archive + L"\\" + name)) left.push_back(name);
        }
        EXPECT_EQ(c.left, left);
        EXPECT_TRUE(fileExists(archive + L"\\2026-01-01"));
        EXPECT_EQ(static_cast<int>(all.size() - c.left.size()), removed);
        std::vector<std::wstring> expected;
        for (const std::wstring& name : all) {
            if (std::find(c.left.begin(), c.left.end(), name) != c.left.end()) continue;
            expected.push_back(kPrunedBefore + archive + L"\\" + name + kPrunedMiddle +
                               std::to_wstring(c.keptDays) + kPrunedAfter);
        }
        std::vector<std::wstring> got = lines();
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, got);
    }
}

}  // namespace
