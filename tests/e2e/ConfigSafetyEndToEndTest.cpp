// The started program and configurations that would harm files: sources that
// overlap the target, an empty, relative or unusable dest or source, 101
// source folders, and a second start of the same installation. Each bad
// configuration gives its box, the program is gone, and no file or folder was
// created, copied or deleted anywhere (the sources, the target's parent and
// the installation folder are all inside the installation's folder, which is
// compared before and after; log.txt, the log the user asked for, may hold the
// refusal). Files the old reader misread (UTF-16 big-endian, CR-only) now
// start and mirror into the folder they name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <windows.h>

#include "app/AppTexts.h"
#include "base/BaseTexts.h"
#include "config/ConfigTexts.h"
#include "e2e/FolderSnapshot.h"
#include "e2e/Installation.h"
#include "mirror/MirrorTexts.h"
#include "monitor/MonitorTexts.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"

namespace {

const DWORD kEndBoundMs = 15000;

FolderSnapshot withoutLogFile(FolderSnapshot snapshot) {
    snapshot.items.erase(L"log.txt");
    return snapshot;
}

std::string changes(const FolderSnapshot& before, const FolderSnapshot& after) {
    std::string out;
    for (const auto& item : before.items) {
        auto found = after.items.find(item.first);
        if (found == after.items.end()) {
            out += "gone: " + narrow(item.first) + "\n";
        } else if (found->second != item.second) {
            out += "changed: " + narrow(item.first) + "\n";
        }
    }
    for (const auto& item : after.items) {
        if (before.items.find(item.first) == before.items.end()) out += "new: " + narrow(item.first) + "\n";
    }
    return out;
}

// The Run-key values named "Quarnel" (machine and user), "" where absent.
std::wstring runValues() {
    std::wstring values;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        wchar_t data[2048] = {};
        DWORD bytes = sizeof data - sizeof(wchar_t);
        if (RegGetValueW(root, kRunKey, kRunValueName, RRF_RT_REG_SZ, nullptr, data, &bytes) == ERROR_SUCCESS) {
            values += data;
        }
        values += L"|";
    }
    return values;
}

// Starts the program on the configuration in place and expects `box`, its
// end, and the installation's folder and the Run key unchanged (the
// configurations ask for startup=yes).
void expectRefusedStart(Installation& app, const std::wstring& box) {
    FolderSnapshot before = snapshotOf(app.root);
    std::wstring runBefore = runValues();
    ASSERT_TRUE(app.start(L"", false));
    std::wstring text;
    ASSERT_TRUE(app.answerBox(IDOK, &text, kEndBoundMs, kMessageCaption));
    EXPECT_EQ(narrow(box), narrow(text));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(app.process.hProcess, kEndBoundMs))
        << "the program did not end after the box";
    if (app.running()) app.kill();
    EXPECT_EQ("", changes(withoutLogFile(before), withoutLogFile(snapshotOf(app.root))));
    EXPECT_EQ(narrow(runBefore), narrow(runValues())) << "a refused configuration registered the program";
    std::wstring log = app.logFileText();
    EXPECT_EQ(std::wstring::npos, log.find(L"$$error$$"));
    EXPECT_EQ(std::wstring::npos, text.find(L"$$error$$"));
    if (!log.empty()) {
        EXPECT_NE(std::wstring::npos, log.find(box));  // log=yes: the refusal is in log.txt too
    }
}

std::wstring shortName(const std::wstring& path) {
    wchar_t buffer[1024] = {};
    DWORD length = GetShortPathNameW(path.c_str(), buffer, 1024);
    return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

std::wstring configLines(const std::wstring& sources, const std::wstring& dest, const std::wstring& more) {
    return L"source=" + sources + L"\r\ndest=" + dest + L"\r\nlog=yes\r\nstartup=yes\r\nsync=yes\r\nsyncdel=no\r\n" + more;
}

// The launch synchronization of this configuration would delete the second
// source's own files: it must never start.
TEST(ConfigSafetyEndToEnd, SourcesOverlappingTheTargetAreRefusedBeforeAnything) {
    Installation app(L"e2e-overlap", 1);
    std::wstring keptRoot = app.target + app.source().substr(2);  // dst\<src1 without its drive>
    std::wstring second = keptRoot + L"\\inner";
    makeFolder(second + L"\\docs");
    writeBytes(second + L"\\own.txt", "the second source's own file");
    writeBytes(second + L"\\docs\\b.txt", "b");
    writeBytes(app.source() + L"\\a.txt", "a");
    app.writeConfigText(configLines(app.source() + L";" + second, app.target, L"keepdirname=yes\r\n"));
    expectRefusedStart(app, kOverlapBefore + second + kOverlapAfter);
    EXPECT_EQ("the second source's own file", readBytes(second + L"\\own.txt"));

    // Folder names not kept: a source inside the target folder.
    app.writeConfigText(configLines(app.source() + L";" + app.target + L"\\inner", app.target, L"keepdirname=no\r\n"));
    makeFolder(app.target + L"\\inner");
    writeBytes(app.target + L"\\inner\\c.txt", "c");
    expectRefusedStart(app, kOverlapBefore + app.target + L"\\inner" + kOverlapAfter);

    // The target inside the source, spelled so that the texts do not meet.
    std::wstring spelling = shortName(app.source());
    if (spelling.empty() || spelling == app.source()) GTEST_SKIP() << "no 8.3 names here";
    app.writeConfigText(configLines(app.source(), spelling + L"\\mirror", L"keepdirname=no\r\n"));
    expectRefusedStart(app, kOverlapBefore + app.source() + kOverlapAfter);
    EXPECT_FALSE(folderExists(app.source() + L"\\mirror"));
}

// A drive letter no drive has now.
std::wstring freeDrive() {
    DWORD drives = GetLogicalDrives();
    for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
        if (!(drives & (1u << (letter - L'A')))) return std::wstring(1, letter) + L":";
    }
    return L"";
}

TEST(ConfigSafetyEndToEnd, AnEmptyRelativeOrUnusableFolderIsRefusedBeforeAnything) {
    Installation app(L"e2e-baddest", 1);
    writeBytes(app.source() + L"\\a.txt", "a");
    std::wstring drive = freeDrive();
    ASSERT_FALSE(drive.empty());

    // The template a first start writes, on its second start.
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.close());
    ASSERT_TRUE(fileExists(app / L"config.ini"));
    expectRefusedStart(app, kTargetNotSet);

    writeBytes(app / L"config.ini", "");
    expectRefusedStart(app, kTargetNotSet);

    struct Case {
        const char* name;
        std::wstring text;
        std::wstring box;
    } const cases[] = {
        {"a relative dest", configLines(app.source(), L"relmirror", L""),
         std::wstring(kTargetNamed) + L"relmirror" + kTargetNotFull},
        {"a relative source", configLines(app.source() + L";docs", app.target, L""),
         std::wstring(kSourceNamed) + L"docs" + kSourceNotFull},
        {"an empty source", configLines(app.source() + L";;", app.target, L""), kSourceEmpty},
        {"a dest no folder can be named", configLines(app.source(), app.target + L"|x", L""),
         std::wstring(kTargetNamed) + app.target + L"|x" + kNotUsable},
        // After the looks for a drive slow to appear, one box that names the drive.
        {"a dest on a drive that is not there", configLines(app.source(), drive + L"\\Mirror", L""),
         kTargetOnMissingDrive + drive + L"\\Mirror" + kDriveMissingMiddle + drive + L"\\" + kDriveMissingAfter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.writeConfigText(c.text);
        expectRefusedStart(app, c.box);
    }
}

TEST(ConfigSafetyEndToEnd, AHundredAndOneSourcesAreRefusedInABox) {
    Installation app(L"e2e-101", 101);
    std::wstring sources;
    for (const std::wstring& source : app.sources) sources += source + L";";
    std::wstring target = app / L"new target";
    app.writeConfigText(configLines(sources, target, L"keepdirname=yes\r\n"));
    expectRefusedStart(app, kTooManySourceFolders);
    EXPECT_FALSE(folderExists(target));
}

// Both sources would be mirrored twice over: each change done twice, the
// second time reported as failing, and one source's delete synchronization
// deleting what the other copied.
TEST(ConfigSafetyEndToEnd, SourcesThatOverlapEachOtherAreRefusedBeforeAnything) {
    Installation app(L"e2e-sources-overlap", 1);
    std::wstring data = app / L"Data";
    makeFolder(data + L"\\Docs");
    writeBytes(data + L"\\Docs\\a.txt", "a");
    app.writeConfigText(configLines(data + L";" + data + L"\\Docs", app.target, L""));
    expectRefusedStart(app, kSourcesOverlapBefore + data + kSourcesOverlapAnd + data + L"\\Docs" + kOverlapAfter);
    std::wstring upper = app / L"DATA";
    app.writeConfigText(configLines(data + L";" + upper, app.target, L""));
    expectRefusedStart(app, kSourcesOverlapBefore + data + kSourcesOverlapAnd + upper + kOverlapAfter);
}

// yyyy-mm-dd of the day `days` before today, as the archive names its day folders.
std::wstring dayFolderName(int days) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time;
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    time.QuadPart -= static_cast<ULONGLONG>(days) * 24 * 3600 * 10000000ull;
    FILETIME then = {time.LowPart, time.HighPart};
    FILETIME local;
    SYSTEMTIME day;
    FileTimeToLocalFileTime(&then, &local);
    FileTimeToSystemTime(&local, &day);
    wchar_t name[16];
    swprintf(name, 16, L"%04u-%02u-%02u", day.wYear, day.wMonth, day.wDay);
    return name;
}

// Numbers past 32 bits once wrapped round: archivedays=4294967297 was 1 day
// and pruned the archive's day folders at start, deletelimit=2147483648 was
// no limit, verify=4294967297 a minute. Each of the newer keys is now
// refused outside its range, before anything (the day folders stay); dellog
// keeps its reading and, past the largest it holds, is that largest.
TEST(ConfigSafetyEndToEnd, NumbersPastTheirRangeAreRefusedBeforeAnything) {
    Installation app(L"e2e-numbers", 1);
    std::wstring archive = app / L"archive";
    for (int days : {11, 36}) {
        makeFolder(archive + L"\\" + dayFolderName(days));
        writeBytes(archive + L"\\" + dayFolderName(days) + L"\\old.txt", "an old version");
    }
    std::wstring withArchive = L"archive=" + archive + L"\r\n";
    struct Case {
        const char* name;
        std::wstring lines;
        std::wstring box;
    } const cases[] = {
        {"archivedays", withArchive + L"archivedays=4294967297\r\n",
         kNumberOutOfRangeBefore + std::wstring(kKeyArchivedays) + kNumberOutOfRangeMiddle + L"36500" + kDaysSuffix +
             kNumberOutOfRangeAfter},
        {"deletelimit", L"deletelimit=2147483648\r\n",
         kNumberOutOfRangeBefore + std::wstring(kKeyDeletelimit) + kNumberOutOfRangeMiddle + L"1000000000" +
             kItemsSuffix + kNumberOutOfRangeAfter},
        {"verify", L"verify=4294967297\r\n",
         kNumberOutOfRangeBefore + std::wstring(kKeyVerify) + kNumberOutOfRangeMiddle + L"525600" + kMinutesSuffix +
             kNumberOutOfRangeAfter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.writeConfigText(configLines(app.source(), app.target, c.lines));
        expectRefusedStart(app, c.box);
    }
    app.writeConfigText(configLines(app.source(), app.target, withArchive + L"archivedays=40\r\ndellog=4294967297\r\nstartup=no\r\n"));
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(app.sawLine(L"40 days"));
    EXPECT_TRUE(app.sawLine(L"2147483647 KB")) << narrow(app.dumpLines());
    ASSERT_TRUE(app.close());
    EXPECT_TRUE(fileExists(archive + L"\\" + dayFolderName(36) + L"\\old.txt"));
}

//--- every mistake in config.ini gets a word

// A misspelt key is named, with the key it was meant to be; folder paths in
// double quotes (Explorer's "Copy as path") are taken without them; a source
// that cannot be watched gets its line, and the closing line says how many
// folders are watched.
TEST(ConfigSafetyEndToEnd, EveryMistakeInConfigIniGetsAWord) {
    Installation app(L"e2e-words", 3);
    ASSERT_TRUE(RemoveDirectoryW(app.sources[2].c_str()));
    app.writeConfigText(L"sorce=" + app.sources[1] + L"\r\nsource=\"" + app.sources[0] + L"\";" + app.sources[1] +
                        L";" + app.sources[2] + L"\r\ndest=\"" + app.target + L"\"\r\nlog=yes\r\n");
    ASSERT_TRUE(app.start());
    std::wstring misspelt = kLineWithoutSettingBefore + std::wstring(L"1") + kLineWithoutSettingMiddle + L"sorce=" +
                            app.sources[1] + kDidYouMeanBefore + kKeySource + kDidYouMeanAfter;
    EXPECT_TRUE(app.sawLine(misspelt)) << narrow(app.dumpLines());
    EXPECT_TRUE(app.sawLine(kFolderAccessError + app.sources[2]));
    std::wstring partly = kMonitoringStartedPartly + std::wstring(L"2") + kMonitoringStartedOf + L"3" +
                          kMonitoringStartedFolders;
    EXPECT_TRUE(app.sawLine(partly)) << narrow(app.dumpLines());
    EXPECT_FALSE(app.sawLine(kMonitoringStarted));
    EXPECT_TRUE(app.sawLine(app.sources[0]));  // echoed without its quotes
    EXPECT_TRUE(app.sawLine(app.target));
    writeBytes(app.source() + L"\\a.txt", "a");
    EXPECT_TRUE(waitFor([&] { return readBytes(app.target + L"\\a.txt") == "a"; }, 15000));
    ASSERT_TRUE(app.close());
    Lines log = app.logFileLines();
    EXPECT_TRUE(contains(log, misspelt));  // after the echo: in log.txt as well
    EXPECT_TRUE(contains(log, partly));
}

std::string bigEndian(const std::wstring& text) {
    std::string bytes = "\xFE\xFF";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c >> 8);
        bytes += static_cast<char>(c & 0xFF);
    }
    return bytes;
}

TEST(ConfigSafetyEndToEnd, BigEndianAndCrOnlyFilesMirrorIntoTheFolderTheyName) {
    Installation app(L"e2e-encodings", 1);
    std::wstring text = configLines(app.source(), app.target + L" ", L"keepdirname=no\r\n");
    std::wstring crOnly = text;
    for (size_t at; (at = crOnly.find(L"\r\n")) != std::wstring::npos;) crOnly.erase(at + 1, 1);
    const std::string files[] = {bigEndian(text), std::string("\xFF\xFE") + std::string(
                                     reinterpret_cast<const char*>(crOnly.data()), crOnly.size() * 2)};
    int round = 0;
    for (const std::string& bytes : files) {
        SCOPED_TRACE(round == 0 ? "UTF-16 big-endian" : "CR only");
        writeBytes(app / L"config.ini", bytes);
        ASSERT_TRUE(app.start());
        EXPECT_TRUE(app.sawLine(app.target));  // the trailing blank dropped in the echo
        std::wstring name = L"\\file" + std::to_wstring(round++) + L".txt";
        writeBytes(app.source() + name, "x");
        EXPECT_TRUE(waitFor([&] { return fileExists(app.target + name); }, 15000));
        ASSERT_TRUE(app.close());
        EXPECT_FALSE(folderExists(app.target + L" "));
        EXPECT_FALSE(folderExists(app / L"$$error$$"));
    }
}

//--- one instance per installation folder

struct Started {
    PROCESS_INFORMATION process;
    bool ok;
};

Started startExe(const std::wstring& exe, const std::wstring& folder) {
    Started started = {{}, false};
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring commandLine = L"\"" + exe + L"\"";
    started.ok = CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                &startup, &started.process) != FALSE;
    return started;
}

bool ownsWindow(DWORD processId) {
    struct Search {
        DWORD processId;
        bool found;
    } search = {processId, false};
    EnumWindows([](HWND window, LPARAM parameter) -> BOOL {
        Search* s = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (owner == s->processId && std::wstring(name) == kWindowClassName) s->found = true;
        return !s->found;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A second start, by `exe` (a spelling of the installation's exe), shows the
// running one's window, makes no window of its own and ends at once, having
// changed nothing.
void expectSecondStartShowsTheFirst(Installation& app, const std::wstring& exe) {
    ShowWindow(app.window, SW_HIDE);
    ASSERT_TRUE(waitFor([&] { return !IsWindowVisible(app.window); }, 5000));
    FolderSnapshot before = withoutLogFile(snapshotOf(app.root));
    Started second = startExe(exe, app.root);
    ASSERT_TRUE(second.ok);
    bool windowSeen = false;
    bool ended = waitFor([&] {
        windowSeen = windowSeen || ownsWindow(second.process.dwProcessId);
        return WaitForSingleObject(second.process.hProcess, 0) == WAIT_OBJECT_0;
    }, kEndBoundMs);
    if (!ended) TerminateProcess(second.process.hProcess, 9);
    DWORD code = 1;
    GetExitCodeProcess(second.process.hProcess, &code);
    CloseHandle(second.process.hProcess);
    CloseHandle(second.process.hThread);
    EXPECT_TRUE(ended);
    EXPECT_EQ(0u, code);
    EXPECT_FALSE(windowSeen);
    EXPECT_TRUE(waitFor([&] { return IsWindowVisible(app.window) != FALSE; }, 5000)) << "the running window was not shown";
    EXPECT_TRUE(app.running());
    EXPECT_EQ(1, app.timesSeen(kOpeningConfig)) << narrow(app.dumpLines());
    EXPECT_EQ("", changes(before, withoutLogFile(snapshotOf(app.root))));
}

TEST(ConfigSafetyEndToEnd, ASecondStartOfTheSameInstallationOnlyShowsTheFirst) {
    Installation app(L"e2e-twice", 1);
    app.writeConfig();
    ASSERT_TRUE(app.start());
    expectSecondStartShowsTheFirst(app, app.exe);
    std::wstring spelling = shortName(app.root);
    if (!spelling.empty() && spelling != app.root) {
        SCOPED_TRACE("by the folder's 8.3 name");
        expectSecondStartShowsTheFirst(app, spelling + L"\\quarnel.exe");
    }

    // Changes are applied once, by the one instance.
    writeBytes(app.source() + L"\\a.txt", "a");
    EXPECT_EQ("", waitForSameTree(app.sources, app.target));

    // Another installation is another instance: it runs beside this one.
    Installation other(L"e2e-twice-other", 1);
    other.writeConfig();
    ASSERT_TRUE(other.start());
    EXPECT_TRUE(app.running());
    ASSERT_TRUE(other.close());

    // Through a drive mapped to the folder after the first start: another
    // path for the file system, the same installation.
    MappedDrive mapped = mapDrive(app.root, L"src1");
    if (!mapped.drive.empty()) {
        SCOPED_TRACE("through a drive mapped to the folder");
        expectSecondStartShowsTheFirst(app, mapped.drive + L"\\quarnel.exe");
        unmapDrive(mapped);
    } else {
        std::printf("[ NOTE     ] no drive could be mapped here\n");
    }
    ASSERT_TRUE(app.close());
    std::wstring copied = std::wstring(kFileStart) + app.source() + L"\\a.txt" + kCopiedEnd;
    int times = 0;
    for (const std::wstring& line : app.logFileLines()) times += line == copied ? 1 : 0;
    EXPECT_EQ(1, times);
}

}  // namespace
