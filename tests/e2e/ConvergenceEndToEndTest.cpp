// After the changes stop, the target equals the sources (names, content,
// last-write times; folder times aside) and nothing outside the target has
// changed: the real quarnel.exe, one case a row, each row repeated in three
// rounds so that an equal target is no luck of timing. Within 4 s (3 s and
// the 1 s settle) of the last change, or 10 s after a fault has ended (target
// or source back), with no user action.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "e2e/FolderSnapshot.h"
#include "e2e/Installation.h"
#include "mirror/MirrorTexts.h"
#include "monitor/MonitorTexts.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"
#include "sync/SyncTexts.h"
#include "config/ConfigTexts.h"

namespace {

const DWORD kQuietBound = 4000;   // after the last change
const DWORD kFaultBound = 10000;  // after the fault has ended
const int kRounds = 3;

std::wstring numbered(const wchar_t* stem, int number, const wchar_t* ending = L".txt") {
    return stem + std::to_wstring(number) + ending;
}

bool moveItem(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW((L"\\\\?\\" + from).c_str(), (L"\\\\?\\" + to).c_str(), 0) != FALSE;
}

// The exact name of an item as its folder lists it ("" when it is not there).
std::wstring listedName(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((L"\\\\?\\" + path).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return L"";
    FindClose(search);
    return entry.cFileName;
}

struct ConvergenceCase {
    const char* name;
    int sources;
    const wchar_t* config;                           // lines after the defaults
    std::function<void(Installation&)> prepare;      // before the start
    std::function<DWORD(Installation&, int)> round;  // the changes; returns the bound from now
};

void runCase(const ConvergenceCase& c) {
    SCOPED_TRACE(c.name);
    Installation app(L"e2e-converge", c.sources);
    // A folder beside the target and the sources, which nothing may touch.
    std::wstring beside = app / L"dst-beside";
    makeFolder(beside + L"\\inner");
    writeBytes(beside + L"\\keep.txt", "keep");
    writeBytes(beside + L"\\inner\\deep.txt", "deep");
    FolderSnapshot besideBefore = snapshotOf(beside);
    if (c.prepare) c.prepare(app);
    app.writeConfig(std::wstring(L"sync=yes\r\n") + c.config);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForSyncEnd());
    ASSERT_EQ("", waitForSameTree(app.sources, app.target, kQuietBound)) << "before the first round";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        DWORD bound = c.round(app, round);
        EXPECT_EQ("", waitForSameTree(app.sources, app.target, bound)) << narrow(app.dumpLines());
    }
    EXPECT_TRUE(snapshotOf(beside) == besideBefore) << "a folder beside the target was changed";
    ASSERT_TRUE(app.close());
}

// The live cases: each change of a round in quick succession, as users and
// their programs make them.
TEST(ConvergenceEndToEnd, EverydayChangesLeaveTheTargetEqual) {
    const ConvergenceCase cases[] = {
        {"changed, then renamed within a second", 1, L"",
         [](Installation& app) { writeBytes(app.source() + L"\\f.txt", "first"); },
         [](Installation& app, int round) {
             std::wstring from = app.source() + (round == 0 ? L"\\f.txt" : L"\\" + numbered(L"renamed ", round - 1));
             writeBytes(from, "changed in round " + std::to_string(round) + std::string(3000, 'x'));
             EXPECT_TRUE(moveItem(from, app.source() + L"\\" + numbered(L"renamed ", round)));
             return kQuietBound;
         }},
        {"a slow save through a temporary file renamed over the original", 1, L"",
         [](Installation& app) { writeBytes(app.source() + L"\\doc.txt", "version 0"); },
         [](Installation& app, int round) {
             std::wstring temporary = app.source() + L"\\doc.txt.tmp";
             HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_ALWAYS, 0, nullptr);
             EXPECT_NE(INVALID_HANDLE_VALUE, file);
             std::string half(20000, static_cast<char>('a' + round));
             DWORD written = 0;
             WriteFile(file, half.data(), static_cast<DWORD>(half.size()), &written, nullptr);
             Sleep(1500);  // long enough for the half-written file to be copied
             WriteFile(file, half.data(), static_cast<DWORD>(half.size()), &written, nullptr);
             CloseHandle(file);
             EXPECT_TRUE(MoveFileExW(temporary.c_str(), (app.source() + L"\\doc.txt").c_str(),
                                     MOVEFILE_REPLACE_EXISTING));
             return kQuietBound;
         }},
        {"moved into a folder made a moment before", 1, L"",
         [](Installation& app) { writeBytes(app.source() + L"\\m.txt", "m"); },
         [](Installation& app, int round) {
             std::wstring from = round == 0 ? app.source() + L"\\m.txt"
                                            : app.source() + L"\\" + numbered(L"new ", round - 1, L"") + L"\\m.txt";
             std::wstring folder = app.source() + L"\\" + numbered(L"new ", round, L"");
             EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
             EXPECT_TRUE(moveItem(from, folder + L"\\m.txt"));
             return kQuietBound;
         }},
        {"merged sources: a folder deleted in one of them", 2, L"",
         [](Installation& app) {
             makeFolder(app.source(1) + L"\\shared\\deep");
             writeBytes(app.source(1) + L"\\shared\\theirs.txt", "theirs");
             writeBytes(app.source(1) + L"\\shared\\deep\\t.txt", "t");
         },
         [](Installation& app, int round) {
             std::wstring shared = app.source(0) + L"\\shared";
             makeFolder(shared + L"\\deep");
             writeBytes(shared + L"\\" + numbered(L"ours ", round), "ours");
             writeBytes(shared + L"\\deep\\o.txt", "o");
             EXPECT_EQ("", waitForSameTree(app.sources, app.target, kQuietBound)) << "ours not mirrored";
             removeTreeForTests(shared);
             return kQuietBound;
         }},
        {"renames across the exclusion list", 1, L"exclude=yes",
         [](Installation& app) {
             writeUtf16File(app / L"banlist.ban", L"ext\r\n.tmp\r\n");
             writeBytes(app.source() + L"\\doc.txt", "document");
         },
         [](Installation& app, int round) {
             std::wstring s = app.source() + L"\\";
             // Excluded to kept, kept to excluded and gone, and an office save
             // through an excluded temporary file.
             writeBytes(s + numbered(L"kept ", round, L".tmp"), "was excluded");
             EXPECT_TRUE(moveItem(s + numbered(L"kept ", round, L".tmp"), s + numbered(L"kept ", round)));
             writeBytes(s + numbered(L"dropped ", round), "will be excluded");
             EXPECT_EQ("", waitForSameTree(app.sources, app.target, kQuietBound)) << "not mirrored";
             EXPECT_TRUE(moveItem(s + numbered(L"dropped ", round), s + numbered(L"dropped ", round, L".tmp")));
             DeleteFileW((s + numbered(L"dropped ", round, L".tmp")).c_str());
             writeBytes(s + L"~doc.tmp", "document, saved in round " + std::to_string(round));
             DeleteFileW((s + L"doc.txt").c_str());
             EXPECT_TRUE(moveItem(s + L"~doc.tmp", s + L"doc.txt"));
             return kQuietBound;
         }},
        {"written into a folder just renamed", 1, L"",
         [](Installation& app) {
             makeFolder(app.source() + L"\\folder 0");
             writeBytes(app.source() + L"\\folder 0\\in.txt", "in");
         },
         [](Installation& app, int round) {
             std::wstring from = app.source() + L"\\" + numbered(L"folder ", round, L"");
             std::wstring to = app.source() + L"\\" + numbered(L"folder ", round + 1, L"");
             EXPECT_TRUE(moveItem(from, to));
             writeBytes(to + L"\\" + numbered(L"written ", round), "written at once");
             writeBytes(to + L"\\in.txt", "in, changed in round " + std::to_string(round));
             return kQuietBound;
         }},
        {"a new letter case for a file and a folder", 1, L"",
         [](Installation& app) {
             writeBytes(app.source() + L"\\Readme.txt", "r");
             makeFolder(app.source() + L"\\Docs");
             writeBytes(app.source() + L"\\Docs\\inner.txt", "i");
         },
         [](Installation& app, int round) {
             // Renamed from Linux: Wine's own MoveFileW keeps the old case.
             bool upper = round % 2 == 0;
             std::wstring file = upper ? L"README.txt" : L"Readme.txt";
             std::wstring folder = upper ? L"DOCS" : L"Docs";
             EXPECT_TRUE(runLinux(upper ? L"/bin/mv Readme.txt README.txt" : L"/bin/mv README.txt Readme.txt",
                                  app.source()));
             EXPECT_TRUE(runLinux(upper ? L"/bin/mv Docs DOCS" : L"/bin/mv DOCS Docs", app.source()));
             EXPECT_TRUE(waitFor([&] {
                 return listedName(app.source() + L"\\" + file) == file &&
                        listedName(app.source() + L"\\" + folder) == folder;
             }, 5000));
             return kQuietBound;
         }},
        {"a burst of 500 new files", 1, L"",
         nullptr,
         [](Installation& app, int round) {
             std::wstring folder = app.source() + L"\\" + numbered(L"burst ", round, L"");
             makeFolder(folder);
             for (int i = 0; i < 500; ++i) writeBytes(folder + L"\\" + numbered(L"b", i), std::string(100, 'b'));
             return kQuietBound;
         }},
    };
    for (const ConvergenceCase& c : cases) runCase(c);
}

// Edits made while a synchronization runs are held and applied after it, in
// order, its completion line first.
TEST(ConvergenceEndToEnd, EditsDuringASynchronizationAreAppliedAfterIt) {
    runCase({"edits during a synchronization", 1, L"",
             [](Installation& app) { writeBytes(app.source() + L"\\edited.txt", "0"); },
             [](Installation& app, int round) {
                 // Work for the run: files it finds before the live mirror does.
                 std::wstring bulk = app.source() + L"\\" + numbered(L"bulk ", round, L"");
                 makeFolder(bulk);
                 for (int i = 0; i < 1500; ++i) writeBytes(bulk + L"\\" + numbered(L"f", i), "bulk");
                 EXPECT_TRUE(app.startSync());
                 int edits = 0;
                 while (edits < 30 && app.syncRunning()) {
                     writeBytes(app.source() + L"\\edited.txt", "edit " + std::to_string(edits));
                     writeBytes(app.source() + L"\\" + numbered(L"during ", round * 100 + edits), "d");
                     ++edits;
                     Sleep(30);
                 }
                 EXPECT_TRUE(app.waitForSyncEnd());
                 return kQuietBound;
             }});
}

// Faults: the target folder deleted by hand, the target's drive unplugged for
// six seconds, a source folder away and back, each with changes meanwhile.
TEST(ConvergenceEndToEnd, AfterAFaultEndsTheTargetCatchesUpByItself) {
    auto changesMeanwhile = [](Installation& app, int round) {
        std::wstring s = app.source() + L"\\";
        writeBytes(s + numbered(L"while away ", round), "away");
        DeleteFileW((s + (round == 0 ? L"a.txt" : numbered(L"b", round - 1))).c_str());
        moveItem(s + (round == 0 ? L"b.txt" : numbered(L"c", round - 1)), s + numbered(L"b", round));
        writeBytes(s + L"c.txt", "changed in round " + std::to_string(round));
        moveItem(s + L"c.txt", s + numbered(L"c", round));
        writeBytes(s + L"a.txt", "a");
    };
    auto someFiles = [](Installation& app) {
        for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) writeBytes(app.source() + L"\\" + name, "x");
    };
    const ConvergenceCase cases[] = {
        {"the target folder deleted by hand", 1, L"", someFiles,
         [=](Installation& app, int round) {
             removeTreeForTests(app.target);
             changesMeanwhile(app, round);
             return kFaultBound;
         }},
        {"the target's drive unplugged for six seconds", 1, L"",
         [=](Installation& app) {
             someFiles(app);
             makeFolder(app / L"usb\\dst");
             app.target = app / L"usb\\dst";
         },
         [=](Installation& app, int round) {
             EXPECT_TRUE(moveItem(app / L"usb", app / L"usb-away"));
             changesMeanwhile(app, round);
             Sleep(6000);
             EXPECT_TRUE(moveItem(app / L"usb-away", app / L"usb"));
             return kFaultBound;
         }},
        {"a source folder away and back", 1, L"", someFiles,
         [=](Installation& app, int round) {
             std::wstring away = app.source() + L"-away";
             EXPECT_TRUE(moveItem(app.source(), away));
             EXPECT_TRUE(app.waitForLine(kFolderAccessError + app.source(), 15000));
             std::wstring kept = app.sources[0];
             app.sources[0] = away;  // the changes happen where the folder is now
             changesMeanwhile(app, round);
             app.sources[0] = kept;
             EXPECT_TRUE(moveItem(away, app.source()));
             return kFaultBound;
         }},
    };
    for (const ConvergenceCase& c : cases) runCase(c);
}

// A source folder that comes back empty (a drive plugged in before its
// content shows) while its part of the target is not: the run of that folder
// copies only, deletes nothing, and says so.
TEST(ConvergenceEndToEnd, ASourceThatComesBackEmptyDeletesNothing) {
    Installation app(L"e2e-back-empty");
    writeBytes(app.source() + L"\\kept.txt", "kept");
    app.writeConfig(L"sync=yes");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForSyncEnd());
    ASSERT_EQ("", treeDifferences(app.source(), app.target));
    std::wstring away = app.source() + L"-away";
    ASSERT_TRUE(moveItem(app.source(), away));
    ASSERT_TRUE(app.waitForLine(kFolderAccessError + app.source(), 15000));
    makeFolder(app.source());
    ASSERT_TRUE(app.waitForLine(kMonitoringResumedStart + app.source() + kMonitoringResumedEnd, 15000));
    std::wstring said = kSourceUnreadable + app.source() + kSourceEmptyEnd;
    EXPECT_TRUE(app.waitForLogFileLine(said, 30000));
    ASSERT_TRUE(app.close());
    EXPECT_EQ("kept", readBytes(app.target + L"\\kept.txt"));
}

// The quiet-time verification (verify=1): after a minute without a complete
// run and 30 s without a change, it mends what no notification reported (a
// file deleted from the target by hand, a file left there that the source no
// longer has) and says what it did.
TEST(ConvergenceEndToEnd, TheQuietTimeVerificationMendsWhatNoNotificationReported) {
    Installation app(L"e2e-verify");
    writeBytes(app.source() + L"\\a.txt", "a");
    writeBytes(app.source() + L"\\b.txt", "b");
    app.writeConfig(L"sync=yes\r\nverify=1");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForSyncEnd());
    ASSERT_EQ("", treeDifferences(app.source(), app.target));
    DeleteFileW((app.target + L"\\a.txt").c_str());
    writeBytes(app.target + L"\\extra.txt", "no source has it");
    EXPECT_EQ("", waitForSameTree(app.sources, app.target, 90000));
    ASSERT_TRUE(app.close());
    Lines log = app.logFileLines();
    EXPECT_TRUE(contains(log, std::wstring(kVerificationStart) + L"1" + kVerificationCopied + L"1" +
                                  kVerificationDeleted));
    EXPECT_TRUE(contains(log, std::wstring(kFileStart) + app.source() + L"\\a.txt" + kCopiedEnd));
    EXPECT_TRUE(contains(log, std::wstring(kFileStart) + app.target + L"\\extra.txt" + kFileDeletedEnd));
}

}  // namespace
