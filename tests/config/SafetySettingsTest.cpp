// The settings of the archive, the deletion limit and the time tolerance:
// their values with and without a line, their echo after the older settings,
// the tolerance each file system gets, and the archive folder's start-up
// checks beside the target's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "base/Archive.h"
#include "base/HeldDeletions.h"
#include "base/StateFlags.h"
#include "config/ConfigTexts.h"
#include "config/Configuration.h"
#include "config/FolderChecks.h"
#include "config/Settings.h"
#include "config/TargetRoot.h"
#include "config/TimeTolerance.h"
#include "text/Text.h"

namespace {

using Lines = std::vector<std::wstring>;
using SafetySettings = ConfigFixture;

struct ValueCase {
    const char* name;
    std::wstring text;
    std::wstring archive;
    int32_t days;
    int32_t limit;
    Lines echo;  // from the archive's label to the deletion limit's value
};

TEST_F(SafetySettings, ValuesWithAndWithoutTheirLinesAndTheirEcho) {
    const ValueCase cases[] = {
        {"none of the lines: as before them", L"log=no\r\n", L"", 30, 0,
         {kLabelArchive, L"", kLabelArchivedays, L"30 days", kLabelDeletelimit, kNoLimit}},
        {"empty values, as in the template", L"archive=\r\narchivedays=\r\ndeletelimit=\r\n", L"", 30, 1000,
         {kLabelArchive, L"", kLabelArchivedays, L"30 days", kLabelDeletelimit, L"1000 items"}},
        {"numbers", L"archive=E:\\Old\r\narchivedays=7\r\ndeletelimit=250\r\n", L"E:\\Old", 7, 250,
         {kLabelArchive, L"E:\\Old", kLabelArchivedays, L"7 days", kLabelDeletelimit, L"250 items"}},
        {"zero: kept for ever, no limit", L"archivedays=0\r\ndeletelimit=0\r\n", L"", 0, 0,
         {kLabelArchive, L"", kLabelArchivedays, kForEver, kLabelDeletelimit, kNoLimit}},
        // Below the range: echoed as read, refused by the checks before anything runs.
        {"negative counts as zero", L"archivedays=-4\r\ndeletelimit=-1\r\n", L"", -4, -1,
         {kLabelArchive, L"", kLabelArchivedays, kForEver, kLabelDeletelimit, kNoLimit}},
        {"not a number: the defaults", L"archivedays=ten\r\ndeletelimit=5 items\r\n", L"", 30, 1000,
         {kLabelArchive, L"", kLabelArchivedays, L"30 days", kLabelDeletelimit, L"1000 items"}},
        {"archivedays is no archive line", L"archivedays=9\r\n", L"", 9, 0,
         {kLabelArchive, L"", kLabelArchivedays, L"9 days", kLabelDeletelimit, kNoLimit}},
        {"the older keys win where they stand first", L"archive=E:\\log=x\r\n", L"", 30, 0,
         {kLabelArchive, L"", kLabelArchivedays, L"30 days", kLabelDeletelimit, kNoLimit}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetConfigurationState();
        settings.archiveDays = settings.deleteLimit = 0;  // as a fresh process has them
        clearLog();
        writeConfig(L"dest=" + beside(L"target") + L"\r\n" + c.text);
        ASSERT_TRUE(load());
        EXPECT_EQ(c.archive, settings.archiveFolder.orEmpty());
        EXPECT_EQ(c.days, settings.archiveDays);
        EXPECT_EQ(c.limit, settings.deleteLimit);
        EXPECT_EQ(c.limit > 0, deleteLimitOn());
        EXPECT_EQ(!c.archive.empty(), archiveOn());
        Lines lines = logged();
        EXPECT_EQ(c.echo, linesFrom(lines, kLabelArchive, 6));
        // The older settings' echo is as it was, and the new lines come after it.
        EXPECT_EQ((Lines{kLabelStartup, L"", kLabelArchive}), linesFrom(lines, kLabelStartup, 3));
        EXPECT_EQ((Lines{kLabelTimeTolerance, L"exactly (NTFS)"}), linesFrom(lines, kLabelTimeTolerance, 2));
        EXPECT_EQ(kLabelTimeTolerance, lines.end()[-2]);
    }
}

struct ToleranceCase {
    const wchar_t* fileSystem;
    int64_t tolerance;  // 100-ns units
    const wchar_t* echo;
};

// FAT cannot be mounted here: the decision is tested by the name it is made from.
TEST(TimeTolerance, EachFileSystemGetsWhatItKeeps) {
    const ToleranceCase cases[] = {
        {L"FAT", 20000000, L"within 2 s (FAT)"},
        {L"FAT12", 20000000, L"within 2 s (FAT12)"},
        {L"FAT16", 20000000, L"within 2 s (FAT16)"},
        {L"FAT32", 20000000, L"within 2 s (FAT32)"},
        {L"fat32", 20000000, L"within 2 s (fat32)"},
        {L"exFAT", 100000, L"within 10 ms (exFAT)"},
        {L"EXFAT", 100000, L"within 10 ms (EXFAT)"},
        {L"NTFS", 0, L"exactly (NTFS)"},
        {L"ReFS", 0, L"exactly (ReFS)"},
        {L"FAT32X", 0, L"exactly (FAT32X)"},
        {L"", 0, L"exactly (file system unknown)"},
    };
    for (const ToleranceCase& c : cases) {
        SCOPED_TRACE(narrow(c.fileSystem));
        EXPECT_EQ(c.tolerance, toleranceOfFileSystem(c.fileSystem));
        EXPECT_EQ(std::wstring(c.echo), toleranceText(c.tolerance, String(c.fileSystem)).orEmpty());
    }
    const uint64_t t = 133000000000000000ull;
    EXPECT_TRUE(sameTimeWithin(t, t, 0));
    EXPECT_FALSE(sameTimeWithin(t, t + 1, 0));
    EXPECT_TRUE(sameTimeWithin(t, t + 20000000, 20000000));
    EXPECT_TRUE(sameTimeWithin(t + 20000000, t, 20000000));
    EXPECT_FALSE(sameTimeWithin(t, t + 20000001, 20000000));
}

// The local disk, a target that does not exist yet, and a folder Wine cannot
// say anything about.
TEST(TimeTolerance, TheFileSystemOfAFolderOnTheLocalDisk) {
    TempFolder folder(L"tolerance");
    EXPECT_EQ(std::wstring(L"NTFS"), fileSystemOf(folder.path.c_str()).orEmpty());
    EXPECT_EQ(std::wstring(L"NTFS"), fileSystemOf((folder / L"not\\yet").c_str()).orEmpty());
    EXPECT_EQ(std::wstring(), fileSystemOf(L"relative\\path").orEmpty());
    // Wine keeps last-write times to 100 ns on ext4: exactly is what NTFS needs there.
    std::wstring file = folder / L"t.txt";
    writeBytes(file, "t");
    setLastWriteTime(file, 133000000001234567ull);
    EXPECT_EQ(133000000001234567ull, lastWriteTime(file));
}

//--- the archive folder at start-up

struct ArchiveChecks : ConfigFixture {
    std::wstring source;
    std::wstring target;
    void SetUp() override {
        ConfigFixture::SetUp();
        source = beside(L"source");
        target = beside(L"target");
        makeFolder(source);
        makeFolder(target);
    }
    void configure(const std::wstring& archive, bool keepNames) {
        settings.targetFolder = target.c_str();
        settings.sourceFolders.append(source.c_str());
        settings.archiveFolder = archive.c_str();
        keepFolderNames = keepNames;
    }
};

TEST_F(ArchiveChecks, AMissingArchiveIsCreatedAfterTheTarget) {
    configure(beside(L"archive"), false);
    EXPECT_TRUE(checkFolders());
    EXPECT_EQ((Lines{kLookingForTarget, kTargetReady, kArchiveMissingCreating, kArchiveCreated}), logged());
    EXPECT_TRUE(folderExists(beside(L"archive")));
    clearLog();
    EXPECT_TRUE(checkFolders());
    EXPECT_EQ((Lines{kLookingForTarget, kTargetReady, kArchiveReady}), logged());
}

TEST_F(ArchiveChecks, NoArchiveLooksAtNothingMore) {
    configure(L"", false);
    EXPECT_TRUE(checkFolders());
    EXPECT_EQ((Lines{kLookingForTarget, kTargetReady}), logged());
}

struct RefusalCase {
    const char* name;
    std::wstring archive;
    bool keepNames;
    std::wstring box;  // empty: the overlap with the source's target root
};

TEST_F(ArchiveChecks, AnArchiveThatCannotServeEndsTheProgramWithABox) {
    std::wstring overlap = kOverlapAfter;
    const RefusalCase cases[] = {
        {"the source itself", source, false, kArchiveOverlapsSource + source + overlap},
        {"inside the source", source + L"\\old", false, kArchiveOverlapsSource + source + overlap},
        {"holding the source", folder->path, false, kArchiveOverlapsSource + source + overlap},
        {"inside the target root", target + L"\\old", false,
         kArchiveOverlapsTarget + target + L"\\" + overlap},
        {"the target folder", target, false, kArchiveOverlapsTarget + target + L"\\" + overlap},
        {"holding a source's target root with names kept", target, true, L""},
        {"a file", beside(L"file.txt"), false, kArchiveIsFile},
        {"a missing parent", beside(L"no\\such"), false, kArchiveCannotBeCreated},
        {"not a full path", L"old", false, std::wstring(kArchiveNamed) + L"old" + kArchiveNotFull},
    };
    writeBytes(beside(L"file.txt"), "x");
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetConfigurationState();
        clearLog();
        configure(c.archive, c.keepNames);
        std::wstring box = c.box;
        if (box.empty()) box = kArchiveOverlapsTarget + std::wstring(targetRootOf(String(source.c_str())).orEmpty()) + overlap;
        BoxSeriesAnswerer boxes(L"Message");
        EXPECT_FALSE(checkFolders());
        std::vector<std::wstring> texts = boxes.join();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(box, texts.back());
    }
    EXPECT_FALSE(folderExists(source + L"\\old"));
    EXPECT_FALSE(folderExists(target + L"\\old"));
}

// Beside the target roots, with folder names kept, the archive may lie in
// the target folder.
TEST_F(ArchiveChecks, InTheTargetFolderBesideTheTargetRoots) {
    configure(target + L"\\Archive", true);
    EXPECT_TRUE(checkFolders());
    EXPECT_TRUE(folderExists(target + L"\\Archive"));
}

}  // namespace
