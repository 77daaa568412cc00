// The started program with the safety settings, used as a user would: an
// accidental rm -rf of a source folder is recoverable from the archive byte
// for byte with every last-write time; an overwritten file keeps its old
// version there; old day folders are pruned at start; an archive in the
// wrong place is refused with a box; a mass delete is held, then applied,
// and in a second round discarded and found again by a synchronization; the
// echo says how last-write times are compared on the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "app/AppTexts.h"
#include "app/MenuTexts.h"
#include "app/TrayMenu.h"
#include "base/BaseTexts.h"
#include "config/ConfigTexts.h"
#include "e2e/Installation.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"

namespace {

const DWORD kMirrorMs = 30000;

std::wstring dayName(int daysBeforeToday) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME time;
    SystemTimeToFileTime(&now, &time);
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    value.QuadPart -= static_cast<uint64_t>(daysBeforeToday) * 864000000000ull;
    time.dwLowDateTime = value.LowPart;
    time.dwHighDateTime = value.HighPart;
    SYSTEMTIME day;
    FileTimeToSystemTime(&time, &day);
    wchar_t text[16];
    swprintf(text, 16, L"%04u-%02u-%02u", day.wYear, day.wMonth, day.wDay);
    return text;
}

struct Original {
    std::string bytes;
    uint64_t time;
};

// An accidental rm -rf of a folder tree in the source: the live mirror
// repeats it at once, and every file is in the archive as it was.
TEST(SafetyNetEndToEnd, AnAccidentalRmRfIsRecoverableFromTheArchive) {
    Installation app(L"e2e-rmrf");
    std::wstring archive = app / L"archive";
    std::map<std::wstring, Original> originals;  // path below the source
    for (int i = 0; i < 60; ++i) {
        std::wstring folder = L"Docs\\" + std::wstring(i % 3 == 0 ? L"" : L"Sub" + std::to_wstring(i % 3) + L"\\");
        std::wstring relative = folder + L"file " + std::to_wstring(i) + L".txt";
        std::string bytes = "content of file " + std::to_string(i) + std::string(static_cast<size_t>(i * 37), 'q');
        uint64_t time = 132000000000000000ull + static_cast<uint64_t>(i) * 864000000123ull;
        makeFolder(app.source() + L"\\" + folder);
        writeBytes(app.source() + L"\\" + relative, bytes);
        setLastWriteTime(app.source() + L"\\" + relative, time);
        originals[relative] = Original{bytes, time};
    }
    writeBytes(app.source() + L"\\stays.txt", "stays");
    app.writeConfig(L"sync=yes\r\narchive=" + archive);
    ASSERT_TRUE(app.start());
    ASSERT_EQ("", waitForSameTree(app.sources, app.target, kMirrorMs));

    ASSERT_TRUE(runLinux(L"/bin/rm -rf Docs", app.source()));
    ASSERT_TRUE(waitFor([&] { return !folderExists(app.source() + L"\\Docs"); }, 10000));
    std::string differences = waitForSameTree(app.sources, app.target, kMirrorMs);
    if (!differences.empty()) {  // a notification lost in the burst: the synchronization's delete
        std::printf("note: the live mirror missed some of the deletions; a synchronization made them\n");
        ASSERT_TRUE(app.startSync());
        ASSERT_TRUE(app.waitForSyncEnd());
        differences = treeDifferences(app.source(), app.target);
    }
    EXPECT_EQ("", differences);

    std::wstring day = archive + L"\\" + dayName(0);
    for (const auto& original : originals) {
        SCOPED_TRACE(narrow(original.first));
        EXPECT_EQ(original.second.bytes, readBytes(day + L"\\" + original.first));
        EXPECT_EQ(original.second.time, lastWriteTime(day + L"\\" + original.first));
    }
    EXPECT_FALSE(folderExists(day + L"\\Docs (2)"));  // the folders joined their files
    EXPECT_TRUE(fileExists(app.target + L"\\stays.txt"));
    EXPECT_FALSE(fileExists(day + L"\\stays.txt"));
    EXPECT_TRUE(app.sawLine(kLabelArchive));
    EXPECT_TRUE(app.sawLine(archive));
    EXPECT_TRUE(app.sawLine(kArchiveCreated));
    ASSERT_TRUE(app.close());
}

// A file overwritten by a program gone wrong: the mirror takes the new
// content, the archive keeps the old one with its time.
TEST(SafetyNetEndToEnd, AnOverwrittenFileKeepsItsOldVersion) {
    Installation app(L"e2e-overwrite");
    std::wstring archive = app / L"archive";
    app.writeConfig(L"archive=" + archive);
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(app.sawLine(kArchiveMissingCreating));
    EXPECT_TRUE(app.sawLine(kArchiveCreated));
    std::wstring file = app.source() + L"\\thesis.txt";
    writeBytes(file, "chapter one, written with care");
    ASSERT_EQ("", waitForSameTree(app.sources, app.target, kMirrorMs));
    uint64_t firstTime = lastWriteTime(app.target + L"\\thesis.txt");

    writeBytes(file, "garbage");
    ASSERT_EQ("", waitForSameTree(app.sources, app.target, kMirrorMs));
    std::wstring day = archive + L"\\" + dayName(0);
    EXPECT_TRUE(waitFor([&] { return fileExists(day + L"\\thesis.txt"); }, 5000));
    EXPECT_EQ("chapter one, written with care", readBytes(day + L"\\thesis.txt"));
    EXPECT_EQ(firstTime, lastWriteTime(day + L"\\thesis.txt"));
    ASSERT_TRUE(app.close());
}

// Day folders made for the test: those more than archivedays old go at start,
// each with its line; the others, and what is no day folder, stay.
TEST(SafetyNetEndToEnd, OldDayFoldersArePrunedAtStart) {
    Installation app(L"e2e-prune");
    std::wstring archive = app / L"archive";
    const int ages[] = {45, 31, 30, 1, 0};
    for (int age : ages) {
        makeFolder(archive + L"\\" + dayName(age) + L"\\Docs");
        writeBytes(archive + L"\\" + dayName(age) + L"\\Docs\\a.txt", "a");
    }
    makeFolder(archive + L"\\my notes");
    writeBytes(archive + L"\\my notes\\n.txt", "n");
    app.writeConfig(L"archive=" + archive + L"\r\narchivedays=30");
    ASSERT_TRUE(app.start());
    for (int age : {45, 31}) {
        std::wstring line = kPrunedBefore + archive + L"\\" + dayName(age) + kPrunedMiddle + L"30" + kPrunedAfter;
        EXPECT_TRUE(app.waitForLine(line, 10000)) << narrow(app.dumpLines());
        EXPECT_FALSE(folderExists(archive + L"\\" + dayName(age)));
    }
    for (int age : {30, 1, 0}) EXPECT_TRUE(fileExists(archive + L"\\" + dayName(age) + L"\\Docs\\a.txt"));
    EXPECT_TRUE(fileExists(archive + L"\\my notes\\n.txt"));
    EXPECT_TRUE(app.sawLine(kLabelArchivedays));
    EXPECT_TRUE(app.sawLine(L"30 days"));
    EXPECT_TRUE(app.sawLine(kArchiveReady));
    ASSERT_TRUE(app.close());
}

struct Refusal {
    const char* name;
    std::wstring archive;  // below the installation
    std::wstring extra;
    std::wstring box;      // with <root> for the installation folder
};

// An archive that would be mirrored, or deleted as having no counterpart:
// a box, and the program ends without making any folder.
TEST(SafetyNetEndToEnd, AnArchiveInTheWrongPlaceIsRefused) {
    const Refusal cases[] = {
        {"inside the source", L"src1\\old", L"", std::wstring(kArchiveOverlapsSource) + L"<root>\\src1" + kOverlapAfter},
        {"holding the source", L"", L"", std::wstring(kArchiveOverlapsSource) + L"<root>\\src1" + kOverlapAfter},
        {"inside the target root", L"dst\\old", L"",
         std::wstring(kArchiveOverlapsTarget) + L"<root>\\dst\\" + kOverlapAfter},
        {"holding a target root, names kept", L"dst", L"keepdirname=yes",
         std::wstring(kArchiveOverlapsTarget) + L"<root>\\dst\\"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Installation app(L"e2e-refuse");
        std::wstring archive = c.archive.empty() ? app.root : app / c.archive;
        app.writeConfig(L"archive=" + archive + L"\r\n" + c.extra);
        ASSERT_TRUE(app.start(L"", false));
        std::wstring text;
        ASSERT_TRUE(app.answerBox(IDOK, &text, 30000, kMessageCaption));
        std::wstring box = c.box;
        box.replace(box.find(L"<root>"), 6, app.root);
        EXPECT_EQ(0u, text.find(box)) << narrow(text);
        EXPECT_TRUE(waitFor([&] { return !app.running(); }, 30000));
        EXPECT_FALSE(folderExists(app / L"src1\\old"));
        EXPECT_FALSE(folderExists(app / L"dst\\old"));
    }
}

// The counts of the held lines for `source` seen so far, in order.
std::vector<int> heldCounts(Installation& app, const std::wstring& source) {
    std::vector<int> counts;
    std::wstring before = kHeldBefore;
    std::wstring after = kHeldMiddle + source + kHeldAfter;
    for (const std::wstring& line : app.lines()) {
        if (line.size() <= before.size() + after.size() || line.compare(0, before.size(), before) != 0) continue;
        if (line.compare(line.size() - after.size(), after.size(), after) != 0) continue;
        counts.push_back(std::stoi(line.substr(before.size(), line.size() - before.size() - after.size())));
    }
    return counts;
}

void writeFiles(const std::wstring& folder, int count) {
    for (int i = 0; i < count; ++i) writeBytes(folder + L"\\doc" + std::to_wstring(i) + L".txt", "document");
}

// A mass delete is held (copies go on), then applied; in a second round it
// is discarded, and the next synchronization holds it again. (Wine may lose
// a notification of a fast burst: the live holds are taken as they come, and
// a synchronization makes what the live mirror never heard of.)
TEST(SafetyNetEndToEnd, AMassDeleteWaitsThenIsAppliedOrDiscarded) {
    Installation app(L"e2e-held");
    writeFiles(app.source(), 12);
    app.writeConfig(L"sync=yes\r\ndeletelimit=5");
    ASSERT_TRUE(app.start());
    ASSERT_EQ("", waitForSameTree(app.sources, app.target, kMirrorMs));
    ASSERT_TRUE(app.waitForSyncEnd());
    EXPECT_TRUE(app.sawLine(kLabelDeletelimit));
    EXPECT_TRUE(app.sawLine(L"5 items"));

    // Round one: held, then applied.
    ASSERT_TRUE(runLinux(L"/bin/sh -c \"rm -f doc*.txt\"", app.source()));
    ASSERT_TRUE(waitFor([&] { return heldCounts(app, app.source()).size() == 1; }, kMirrorMs))
        << narrow(app.dumpLines());
    int held = heldCounts(app, app.source())[0];
    EXPECT_GT(held, 5);
    if (held != 12) std::printf("note: %d of the 12 deletions came in the held burst\n", held);
    EXPECT_TRUE(app.waitForIcon(IconColour::Grey));
    writeBytes(app.source() + L"\\new.txt", "copies go on");
    EXPECT_TRUE(waitFor([&] { return fileExists(app.target + L"\\new.txt"); }, kMirrorMs));
    int left = 0;
    for (int i = 0; i < 12; ++i) left += fileExists(app.target + L"\\doc" + std::to_wstring(i) + L".txt") ? 1 : 0;
    EXPECT_GE(left, held);  // none of the held ones is gone

    app.command(CmdApplyHeld);
    std::wstring question;
    ASSERT_TRUE(app.answerBox(IDOK, &question));
    EXPECT_EQ(std::wstring(kConfirmApplyBefore) + std::to_wstring(held) + kConfirmApplyAfter, question);
    std::wstring applied = std::wstring(kAppliedBefore) + std::to_wstring(held) + kAppliedDeleted + L"0" +
                           kAppliedFailed + L"0" + kAppliedKept;
    EXPECT_TRUE(app.waitForLine(applied, kMirrorMs)) << narrow(app.dumpLines());
    EXPECT_TRUE(app.waitForIcon(IconColour::Blue));
    if (!waitForSameTree(app.sources, app.target, kMirrorMs).empty()) {
        ASSERT_TRUE(app.startSync());
        ASSERT_TRUE(app.waitForSyncEnd());
    }
    EXPECT_EQ("", treeDifferences(app.source(), app.target));

    // Round two: held, then discarded; the next synchronization asks again.
    writeFiles(app.source(), 8);
    ASSERT_EQ("", waitForSameTree(app.sources, app.target, kMirrorMs));
    ASSERT_TRUE(runLinux(L"/bin/sh -c \"rm -f doc*.txt\"", app.source()));
    ASSERT_TRUE(waitFor([&] { return heldCounts(app, app.source()).size() == 2; }, kMirrorMs))
        << narrow(app.dumpLines());
    held = heldCounts(app, app.source())[1];
    EXPECT_GT(held, 5);
    app.command(CmdDiscardHeld);
    std::wstring discarded = std::wstring(kDiscardedBefore) + std::to_wstring(held) + kDiscardedAfter;
    EXPECT_TRUE(app.waitForLine(discarded));
    EXPECT_TRUE(app.waitForIcon(IconColour::Blue));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(fileExists(app.target + L"\\doc" + std::to_wstring(i) + L".txt")) << i;

    ASSERT_TRUE(app.startSync());
    ASSERT_TRUE(app.waitForSyncEnd());
    EXPECT_TRUE(waitFor([&] { return heldCounts(app, app.source()).size() == 3; }, kMirrorMs))
        << narrow(app.dumpLines());
    EXPECT_EQ(8, heldCounts(app, app.source()).back());  // the synchronization sees all of them
    EXPECT_TRUE(fileExists(app.target + L"\\doc7.txt"));
    EXPECT_TRUE(app.waitForIcon(IconColour::Grey));
    ASSERT_TRUE(app.close());
}

// Without the new lines, the echo still tells how the target compares times;
// on the local disk that is exactly, so a time one tick apart is an update.
TEST(SafetyNetEndToEnd, TheEchoSaysHowTimesAreComparedOnTheTarget) {
    Installation app(L"e2e-tolerance");
    writeBytes(app.source() + L"\\a.txt", "source");
    writeBytes(app.target + L"\\a.txt", "target");
    setLastWriteTime(app.source() + L"\\a.txt", 133000000000000000ull);
    setLastWriteTime(app.target + L"\\a.txt", 133000000000000001ull);
    app.writeConfig();
    ASSERT_TRUE(app.start());
    Lines lines = app.lines();
    auto label = std::find(lines.begin(), lines.end(), std::wstring(kLabelTimeTolerance));
    ASSERT_NE(lines.end(), label);
    ASSERT_NE(lines.end(), label + 1);
    EXPECT_EQ(L"exactly (NTFS)", *(label + 1));
    EXPECT_TRUE(app.sawLine(kNoLimit));  // no deletelimit line: nothing is ever held
    ASSERT_TRUE(app.startSync());
    ASSERT_TRUE(app.waitForSyncEnd());
    EXPECT_EQ("source", readBytes(app.target + L"\\a.txt"));
    ASSERT_TRUE(app.close());
}

// The mixed burst: 300 files deleted while the same source's log is
// appended every 100 ms, with a limit of 100. The appends are mirrored
// meanwhile, and the 300 deletions come as one burst, held whole (each copy
// of the log used to end the burst: 152 went, none was held).
TEST(SafetyNetEndToEnd, AMassDeleteAmidOtherChangesOfItsSourceIsHeldWhole) {
    Installation app(L"e2e-mixed-burst");
    for (int i = 0; i < 300; ++i) writeBytes(app.source() + L"\\f" + std::to_wstring(i) + L".txt", "x");
    std::wstring log = app.source() + L"\\app.log";
    writeBytes(log, "start\n");
    app.writeConfig(L"sync=yes\r\ndeletelimit=100");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForSyncEnd());
    ASSERT_EQ("", waitForSameTree(app.sources, app.target, kMirrorMs));

    std::atomic<bool> appending{true};
    std::string logText = "start\n";
    std::thread appender([&] {
        for (int line = 0; appending; ++line) {
            logText += "line " + std::to_string(line) + "\n";
            writeBytes(log, logText);
            Sleep(100);
        }
    });
    // At a pace Wine reports in full (a file every few milliseconds).
    for (int i = 0; i < 300; ++i) {
        DeleteFileW((app.source() + L"\\f" + std::to_wstring(i) + L".txt").c_str());
        Sleep(3);
    }
    bool heldOnce = waitFor([&] { return heldCounts(app, app.source()).size() == 1; }, kMirrorMs);
    Sleep(1000);  // appends after the burst has ended, too
    appending = false;
    appender.join();
    ASSERT_TRUE(heldOnce) << narrow(app.dumpLines());
    EXPECT_EQ(300, heldCounts(app, app.source())[0]);
    EXPECT_TRUE(waitFor([&] { return readBytes(app.target + L"\\app.log") == logText; }, kMirrorMs));
    int left = 0;
    for (int i = 0; i < 300; ++i) left += fileExists(app.target + L"\\f" + std::to_wstring(i) + L".txt") ? 1 : 0;
    EXPECT_EQ(300, left);  // none went

    app.command(CmdApplyHeld);
    std::wstring question;
    ASSERT_TRUE(app.answerBox(IDOK, &question));
    EXPECT_EQ(std::wstring(kConfirmApplyBefore) + L"300" + kConfirmApplyAfter, question);
    EXPECT_EQ("", waitForSameTree(app.sources, app.target, kMirrorMs));
    ASSERT_TRUE(app.close());
}

// A synchronization that would delete 10 of the 12 mirrored files: more than
// half of a source with more than ten, held (a limit of 100 plays no part).
// The program closes; held.txt keeps them; the next start holds them again,
// with the line, the grey icon and its tip and the menu's items, and its
// launch synchronization neither applies nor drops them. Applied, they go
// to the archive.
TEST(SafetyNetEndToEnd, HeldDeletionsOutliveARestartAndAreAppliedIntoTheArchive) {
    Installation app(L"e2e-held-restart");
    std::wstring archive = app / L"archive";
    writeFiles(app.source(), 2);
    writeFiles(app.target, 12);
    app.writeConfig(L"sync=yes\r\ndeletelimit=100\r\narchive=" + archive);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForSyncEnd());
    ASSERT_TRUE(waitFor([&] { return heldCounts(app, app.source()).size() == 1; }, kMirrorMs))
        << narrow(app.dumpLines());
    EXPECT_EQ(10, heldCounts(app, app.source())[0]);
    EXPECT_TRUE(app.waitForIcon(IconColour::Grey));
    ASSERT_TRUE(app.close());
    EXPECT_TRUE(fileExists(app / L"held.txt"));

    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForSyncEnd());
    EXPECT_EQ((std::vector<int>{10}), heldCounts(app, app.source()));  // held again, once
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(fileExists(app.target + L"\\doc" + std::to_wstring(i) + L".txt")) << i;
    EXPECT_TRUE(app.waitForIcon(IconColour::Grey));
    EXPECT_TRUE(app.waitForTip(std::wstring(kTipProgram) + kTipDeletionsHeld));

    app.command(CmdApplyHeld);
    std::wstring question;
    ASSERT_TRUE(app.answerBox(IDOK, &question));
    EXPECT_EQ(std::wstring(kConfirmApplyBefore) + L"10" + kConfirmApplyAfter, question);
    std::wstring applied = std::wstring(kAppliedBefore) + L"10" + kAppliedDeleted + L"0" + kAppliedFailed + L"0" +
                           kAppliedKept;
    EXPECT_TRUE(app.waitForLine(applied, kMirrorMs)) << narrow(app.dumpLines());
    EXPECT_TRUE(app.waitForIcon(IconColour::Blue));
    EXPECT_EQ("", treeDifferences(app.source(), app.target));
    for (int i = 2; i < 12; ++i) EXPECT_EQ("document", readBytes(archive + L"\\" + dayName(0) + L"\\doc" + std::to_wstring(i) + L".txt")) << i;
    EXPECT_FALSE(fileExists(app / L"held.txt"));
    ASSERT_TRUE(app.close());
}

// Killed while deletions are held, as a crash or a power cut would end it:
// the next start holds them again; discarded, the items stay in the target,
// and the start after that holds nothing.
TEST(SafetyNetEndToEnd, HeldDeletionsOutliveAKillAndDiscardKeepsTheItems) {
    Installation app(L"e2e-held-kill");
    writeFiles(app.target, 12);
    app.writeConfig(L"sync=yes\r\ndeletelimit=5");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForSyncEnd());
    ASSERT_TRUE(waitFor([&] { return heldCounts(app, app.source()).size() == 1; }, kMirrorMs))
        << narrow(app.dumpLines());
    app.kill();

    app.writeConfig(L"deletelimit=5");
    ASSERT_TRUE(app.start());
    EXPECT_EQ((std::vector<int>{12}), heldCounts(app, app.source()));
    EXPECT_TRUE(app.waitForIcon(IconColour::Grey));
    app.command(CmdApplyHeld);
    std::wstring question;
    ASSERT_TRUE(app.answerBox(IDCANCEL, &question));
    EXPECT_EQ(std::wstring(kConfirmApplyBefore) + L"12" + kConfirmApplyAfter, question);
    app.command(CmdDiscardHeld);
    EXPECT_TRUE(app.waitForLine(std::wstring(kDiscardedBefore) + L"12" + kDiscardedAfter));
    EXPECT_TRUE(app.waitForIcon(IconColour::Blue));
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(fileExists(app.target + L"\\doc" + std::to_wstring(i) + L".txt")) << i;
    ASSERT_TRUE(app.close());

    ASSERT_TRUE(app.start());
    EXPECT_TRUE(heldCounts(app, app.source()).empty());
    EXPECT_TRUE(app.waitForIcon(IconColour::Blue));
    ASSERT_TRUE(app.close());
}

}  // namespace
