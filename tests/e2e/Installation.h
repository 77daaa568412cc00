// The end-to-end driver: the real quarnel.exe in an installation folder of its
// own, used only through what a user has.
//
// An Installation lays out a folder (a copy of quarnel.exe, config.ini as
// UTF-16LE with BOM and CR LF, an optional banlist.ban, source folders src1..N
// and a target folder dst), starts the exe, finds ITS main window by process
// id, and from outside reads the log list (control 201) and the title, sends
// menu commands and tray callbacks, answers the confirmation boxes of its
// process, reads log.txt, the tray icon's colour and the process's memory and
// CPU times, and ends the program through "Close Program" with a bounded wait.
//
// What the driver sees, and how:
//  - Log-list lines: read with LB_GETTEXT and kept in a history (the list cuts
//    itself back after 300 lines; lines logged between two reads of a cut-back
//    may be missed). Timestamps are stripped: lines() holds the texts.
//  - Status-band lines (every "The file ... was successfully copied", the
//    synchronization's lines, "Fatal Error: ...") are painted, not a control:
//    they reach log.txt (with log=yes, written every 20 s and at shutdown), so
//    a test reads them from logFileLines() after close(), or waits for them
//    there. What a user sees first is the target folder itself: tests wait for
//    the files (waitForSameTree), not for status lines.
//  - The icon colour: the pixels of Wine's own tray window (class
//    "__winex11_standalone_tray", shown when no tray manager runs), counted
//    against the five icon colours. Unknown when no such window exists.
//  - The progress line above the status band (control 202): its text.
//  - The tray icon's tooltip: as Wine's notification area holds it (the
//    tools of its tooltip control, read in the desktop process).
//  - Whether a synchronization runs: "Start/Stop Synch" asks "Stop
//    synchronization now?" only while one runs; syncRunning() asks and cancels.
//
// Every wait is a poll of its condition with a bound; a program that does not
// end within its bound is terminated and the test fails, never hangs.
//
// Typical use:
//     Installation app(L"e2e-faults");            // src1 and dst
//     app.writeConfig();                          // plus extra lines if needed
//     ASSERT_TRUE(app.start());
//     writeBytes(app.source() + L"\\a.txt", "a");
//     EXPECT_EQ("", waitForSameTree(app.sources, app.target));  // mirrored
//     ASSERT_TRUE(app.close());
//     EXPECT_TRUE(contains(app.logFileLines(), L"The file ... was successfully copied"));
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

using Lines = std::vector<std::wstring>;

enum class IconColour { Unknown, Blue, Magenta, Cyan, Grey, Green };
const char* colourName(IconColour colour);

struct ProcessUsage {
    uint64_t workingSetBytes;
    uint64_t privateBytes;  // private (committed) bytes
    uint64_t cpuTime100ns;  // kernel + user
};

struct Installation {
    // The folder <base>\<name>-<unique>; base defaults to C:\quarnel-tests.
    // The Run-key value "Quarnel" found now is put back by the destructor.
    explicit Installation(const wchar_t* name, int sourceCount = 1, const std::wstring& base = L"");
    ~Installation();  // terminates a program still running, removes the folder
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    std::wstring root;     // no trailing backslash
    std::wstring exe;      // root\quarnel.exe
    std::vector<std::wstring> sources;  // root\src1 .. root\srcN, created
    std::wstring target;   // root\dst, created
    const std::wstring& source(size_t i = 0) const { return sources[i]; }
    std::wstring operator/(const std::wstring& relative) const { return root + L"\\" + relative; }

    // config.ini: every source, dest, log=yes and every other key "no", then
    // `extraLines` (CR LF separated; a later line wins for every key but source).
    void writeConfig(const std::wstring& extraLines = L"");
    void writeConfigText(const std::wstring& text);  // as given, UTF-16LE with BOM
    void writeBanlist(const std::wstring& text);     // as given, UTF-16LE with BOM

    // Starts the exe and waits (bounded) for its window and, unless
    // `waitForMonitoring` is false, for "Folders monitoring started
    // successfully" (or "Folders monitoring started: N of M folders").
    testing::AssertionResult start(const std::wstring& arguments = L"", bool waitForMonitoring = true);
    bool running() const;
    DWORD processId() const { return process.dwProcessId; }
    HWND window;

    // Log list (the history since start, texts without timestamps).
    const Lines& lines();                     // reads what is new first
    bool sawLine(const std::wstring& text);   // exact text
    bool sawLineContaining(const std::wstring& fragment);
    int timesSeen(const std::wstring& text);
    bool waitForLine(const std::wstring& text, DWORD ms = 15000);
    bool waitForLineContaining(const std::wstring& fragment, DWORD ms = 15000);
    std::wstring dumpLines();                 // for failure messages (UTF-16 kept)
    std::wstring title() const;
    std::wstring progressLine() const;  // control 202
    // Whether the notification area shows `tip` (exactly) within `ms`.
    bool waitForTip(const std::wstring& tip, DWORD ms = 15000) const;

    // Commands as the tray and menu give them (posted; the window does the rest).
    void command(WORD commandId);
    void trayCallback(UINT mouseMessage);
    // Answers the next box of this process with `caption` (default "Quarnel").
    testing::AssertionResult answerBox(int button, std::wstring* text = nullptr, DWORD ms = 15000,
                                       const wchar_t* caption = nullptr);
    testing::AssertionResult startSync();         // "Start/Stop Synch", OK
    bool syncRunning();                           // asks "Start/Stop Synch", cancels
    testing::AssertionResult waitForSyncEnd(DWORD ms = 60000);

    IconColour icon() const;
    bool waitForIcon(IconColour colour, DWORD ms = 15000) const;

    // "Close Program", OK, then waits up to `ms` for the process to end; a
    // process still alive then is terminated and the result is a failure.
    testing::AssertionResult close(DWORD ms = 30000);
    void kill();  // TerminateProcess, as a crash or a power cut would end it
    DWORD exitCode() const;

    std::wstring logFileText() const;   // log.txt, raw
    Lines logFileLines() const;         // its lines without timestamps
    bool waitForLogFileLine(const std::wstring& text, DWORD ms = 25000) const;

    ProcessUsage usage() const;

    PROCESS_INFORMATION process;

private:
    void readNewLines();
    void closeHandles();
    Lines seen;
    std::wstring lastRaw;
    int lastCount;
    // The Run-key values found at the start (machine, user), put back at the end.
    bool runValueFound[2];
    std::wstring runValueData[2];
};

// Compares a target tree with the source tree it mirrors: every file by
// content and last-write time, every folder by existence, both ways. Returns
// "" when they match, else one line per difference (relative paths, UTF-8).
std::string treeDifferences(const std::wstring& sourceRoot, const std::wstring& targetRoot);
// The same for several sources mirrored into one target root (keepdirname=no):
// the target must equal the union of the sources.
std::string treeDifferences(const std::vector<std::wstring>& sourceRoots,
                            const std::wstring& targetRoot);

// Polls (every 50 ms) until the target equals the sources or `ms` have
// passed; returns the last differences ("" when equal).
std::string waitForSameTree(const std::vector<std::wstring>& sourceRoots,
                            const std::wstring& targetRoot, DWORD ms = 15000);

// Every tooltip text of the notification area's icons (Wine's own tray).
std::vector<std::wstring> trayTips();

bool contains(const Lines& lines, const std::wstring& text);
bool containsFragment(const Lines& lines, const std::wstring& fragment);

// Strips the "d/m/y--h:m:s  " timestamp of a log line.
std::wstring withoutTimestamp(const std::wstring& line);
