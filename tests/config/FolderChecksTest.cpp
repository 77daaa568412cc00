// The start-up checks of the target folder on real folders: found, created,
// refused (the start-up then ends the program), one folder
// per source when folder names are kept, and sources that overlap the target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "config/TargetRoot.h"
#include "config/ConfigTexts.h"
#include "config/FolderChecks.h"
#include "config/FolderOverlap.h"
#include "config/Settings.h"
#include "base/StateFlags.h"
#include "text/Text.h"

namespace {

using Lines = std::vector<std::wstring>;

// Runs the start-up folder checks against real folders and compares what they log, show in message
// boxes and create. A test makes the folders it needs, fills the shared settings through
// configure, then calls checkFolders, whose false result means that the program ends. Where a box
// is expected, a BoxSeriesAnswerer is set up before the call and its join() hands back the texts
// shown. Two further tests use foldersOverlap alone and targetRootOf, which gives the folder a
// source is mirrored to.
struct FolderChecks : ConfigFixture {
    bool programEnds = false;  // the checks' verdict: the start-up ends the program
    void configure(const std::wstring& target, const Lines& sources, bool keepNames) {
        settings.targetFolder = target.c_str();
        // Sources are appended and the old ones stay, so a test that calls configure in a loop
        // resets the configuration state before each pass.
        for (const std::wstring& source : sources) settings.sourceFolders.append(source.c_str());
        keepFolderNames = keepNames;
    }
};

TEST(FoldersOverlap, WholePathComponentsLetterCaseIgnored) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool overlap;
    } const cases[] = {
        {L"C:\\data", L"C:\\data", true},
        {L"C:\\data", L"c:\\DATA\\", true},
        {L"C:\\data", L"C:\\data\\mirror", true},
        {L"C:\\data\\mirror\\", L"C:\\data", true},
        {L"C:\\", L"C:\\data", true},
        {L"\\\\srv\\share", L"\\\\SRV\\share\\docs", true},
        {L"C:\\data", L"C:\\data2", false},
        {L"C:\\data2", L"C:\\data", false},
        {L"C:\\data", L"D:\\data", false},
        {L"C:\\data\\a", L"C:\\data\\b", false},
        {L"", L"C:\\data", false},
    };
    // The trace names the pair, since the expectation itself would only report two booleans.
    // C:\data and C:\data2 stand in the table in both orders, because a plain prefix test would
    // wrongly accept them.
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(std::wstring(c.a) + L" | " + c.b));
        EXPECT_EQ(c.overlap, foldersOverlap(String(c.a), String(c.b)));
    }
}

TEST_F(FolderChecks, AnExistingTargetIsReady) {
    makeFolder(beside(L"target"));
    configure(beside(L"target"), {L"C:\\data"}, false);
    programEnds = !checkFolders();
    EXPECT_EQ((Lines{kLookingForTarget, kTargetReady}), logged());
    EXPECT_FALSE(programEnds);
}

TEST_F(FolderChecks, AMissingTargetIsCreatedAfterThreeLooks) {
    configure(beside(L"target"), {}, false);
    programEnds = !checkFolders();
    // The whole log is compared, so the repeated looks must leave just one looking line before the
    // folder is created.
    EXPECT_EQ((Lines{kLookingForTarget, kTargetMissingCreating, kTargetCreated}), logged());
    EXPECT_TRUE(folderExists(beside(L"target")));
    EXPECT_FALSE(programEnds);
}

TEST_F(FolderChecks, ATargetWhoseParentIsMissingEndsTheProgram) {
    configure(beside(L"a\\b"), {}, false);
    BoxSeriesAnswerer boxes(L"Message");
    programEnds = !checkFolders();
    Lines texts = boxes.join();
    EXPECT_EQ((Lines{L"\\\\?\\" + beside(L"a\\b"), kTargetCannotBeCreated}), texts);
    EXPECT_TRUE(programEnds);
    EXPECT_FALSE(folderExists(beside(L"a")));
}

// A drive letter no drive has now.
std::wstring freeDrive() {
    // Bit 0 of the mask is A:, bit 1 is B: and so on, so Q: is bit 16. The search stops at Y:,
    // leaving out Z:, which Wine maps to the Linux root. An empty result means no letter in that
    // range is free, and the caller stops on it.
    DWORD drives = GetLogicalDrives();
    for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
        if (!(drives & (1u << (letter - L'A')))) return std::wstring(1, letter) + L":";
    }
    return L"";
}

// On a drive that is not there (a USB drive unplugged, a letter mistyped),
// the one box names the drive, after the looks for a drive slow to appear;
// the same for the archive.
TEST_F(FolderChecks, AFolderOnAMissingDriveNamesTheDrive) {
    std::wstring drive = freeDrive();
    ASSERT_FALSE(drive.empty());
    // The archive case needs a target that passes its own check, so that the one box is about the
    // archive.
    makeFolder(beside(L"target"));
    struct Case {
        const char* name;
        std::wstring target, archive;
        std::wstring box;
    } const cases[] = {
        {"the target", drive + L"\\Mirror\\deeper", L"",
         kTargetOnMissingDrive + drive + L"\\Mirror\\deeper" + kDriveMissingMiddle + drive + L"\\" +
             kDriveMissingAfter},
        {"the archive", beside(L"target"), drive + L"\\Old",
         kArchiveOnMissingDrive + drive + L"\\Old" + kDriveMissingMiddle + drive + L"\\" + kDriveMissingAfter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetConfigurationState();
        // The log is emptied so that the text looked for below can only come from this pass.
        clearLog();
        configure(c.target, {}, false);
        // configure leaves the archive folder alone, so it is set here, before the checks run.
        settings.archiveFolder = c.archive.c_str();
        BoxSeriesAnswerer boxes(L"Message");
        programEnds = !checkFolders();
        EXPECT_EQ(Lines{c.box}, boxes.join());
        EXPECT_TRUE(contains(logged(), c.box));
        EXPECT_TRUE(programEnds);
    }
}

TEST_F(FolderChecks, ATargetThatIsAFileEndsTheProgramAtOnce) {
    writeBytes(beside(L"target"), "x");
    // With kept names this source would need target\data\photos, so the last expectation shows
    // that the checks stop at the file before making any folder for the source.
    configure(beside(L"target"), {L"C:\\data\\photos"}, true);
    BoxSeriesAnswerer boxes(L"Message");
    programEnds = !checkFolders();
    EXPECT_EQ((Lines{kTargetIsFile}), boxes.join());
    EXPECT_TRUE(programEnds);
    EXPECT_FALSE(folderExists(beside(L"target\\data")));
}

TEST_F(FolderChecks, KeptFolderNamesGiveOneFolderPerSource) {
    makeFolder(beside(L"target"));
    // The kept name is the path below the drive or the share: C:\data\photos goes to
    // target\data\photos and \\server\share\docs to target\docs. The two roots have nothing below
    // them and use the target itself.
    configure(beside(L"target"),
              {L"C:\\data\\photos", L"\\\\server\\share\\docs", L"D:\\", L"\\\\server\\other"}, true);
    programEnds = !checkFolders();
    EXPECT_FALSE(programEnds);
    EXPECT_TRUE(folderExists(beside(L"target\\data\\photos")));
    EXPECT_TRUE(folderExists(beside(L"target\\docs")));
    // Server and share alone are a root with no folder below it, like D:\.
    EXPECT_FALSE(folderExists(beside(L"target\\$$error$$")));
    EXPECT_EQ(beside(L"target\\"), targetRootOf(String(L"\\\\server\\other")).orEmpty());
    EXPECT_EQ(beside(L"target\\"), targetRootOf(String(L"D:\\")).orEmpty());
}

TEST_F(FolderChecks, WithoutKeptFolderNamesOnlyTheTargetIsLookedAt) {
    makeFolder(beside(L"target"));
    configure(beside(L"target"), {L"C:\\data\\photos"}, false);
    programEnds = !checkFolders();
    EXPECT_FALSE(folderExists(beside(L"target\\data")));
    EXPECT_EQ(beside(L"target\\"), targetRootOf(String(L"C:\\data\\photos")).orEmpty());
}

TEST_F(FolderChecks, APerSourceFolderThatCannotBeMadeEndsTheProgram) {
    makeFolder(beside(L"target"));
    // The file takes the name of the folder data, which has to exist before data\photos can be
    // made, so the target is found but the folder for the source is not.
    writeBytes(beside(L"target\\data"), "a file where a folder must go");
    configure(beside(L"target"), {L"C:\\data\\photos"}, true);
    BoxSeriesAnswerer boxes(L"Message");
    programEnds = !checkFolders();
    EXPECT_EQ((Lines{kTargetAccessError}), boxes.join());
    EXPECT_TRUE(programEnds);
}

// A source mirrored into itself, or a target inside its source, is refused
// before anything is looked at or created.
TEST_F(FolderChecks, SourcesThatOverlapTheirTargetEndTheProgram) {
    // In the third case the kept name of the source, put below C:\, gives the source folder again
    // when the test folder is on drive C:, so the source would be mirrored onto itself.
    struct Case {
        const char* name;
        std::wstring target;
        std::wstring source;
        bool keepNames;
    } const cases[] = {
        {"target inside the source", beside(L"src\\mirror"), beside(L"src"), false},
        {"source inside the target", beside(L"mirror"), beside(L"mirror\\src"), false},
        {"the same folder by its kept name", L"C:\\", beside(L"src"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetConfigurationState();
        openWindow();
        // D:\elsewhere comes first and does not overlap, so the checks must go on to the second
        // source and name that one in the box.
        configure(c.target, {L"D:\\elsewhere", c.source}, c.keepNames);
        BoxSeriesAnswerer boxes(L"Message");
        programEnds = !checkFolders();
        EXPECT_EQ((Lines{kOverlapBefore + c.source + kOverlapAfter}), boxes.join());
        EXPECT_TRUE(programEnds);
        EXPECT_FALSE(folderExists(beside(L"src\\mirror")));
    }
}

TEST_F(FolderChecks, SourcesThatOnlyShareAPrefixAreAccepted) {
    makeFolder(beside(L"data2"));
    // The text data is a prefix of data2, but the two are neighbours. The source itself is never
    // created, and the checks still pass.
    configure(beside(L"data2"), {beside(L"data")}, false);
    programEnds = !checkFolders();
    EXPECT_FALSE(programEnds);
    EXPECT_EQ((Lines{kLookingForTarget, kTargetReady}), logged());
}

}  // namespace
