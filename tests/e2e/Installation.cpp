/*
 * Drives a private copy of quarnel.exe from outside, as a user would, and reports what it shows
 * and writes. The constructor builds a folder with sources, a target and the program; a
 * configuration is written there, and start() launches the process and finds its main window.
 * After that, commands are posted to the window, message boxes are answered, and state is read
 * back from the log list, the tray's pixels and tooltips, and log.txt. The process handles, the
 * window and the lines read so far are shared by these methods and reset by start(). The
 * destructor ends the process and restores the registry values found at the beginning.
 */
#include "e2e/Installation.h"

#include <atomic>
#include <cstring>
#include <map>
#include <sstream>

#include <psapi.h>
#include <shellapi.h>
#include <commctrl.h>

#include "config/ConfigTexts.h"
#include "app/MainWindow.h"
#include "base/Log.h"
#include "base/TrayIcon.h"
#include "app/MenuTexts.h"
#include "app/AppTexts.h"
#include "app/StatusDisplay.h"
#include "app/TrayMenu.h"

namespace {

// Upper bounds for waits that end as soon as their condition holds, so generous values cost time
// only when something fails.
const DWORD kWindowBoundMs = 30000;
const DWORD kMonitoringBoundMs = 60000;
const DWORD kKillBoundMs = 10000;

std::wstring longForm(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    if (path.size() > 1 && path[1] == L':') return L"\\\\?\\" + path;
    return path;
}

//--- windows of a process

struct WindowSearch {
    DWORD processId;
    const wchar_t* className;
    const wchar_t* title;  // null: any
    // Stays null unless matchWindow finds a window that meets every condition.
    HWND found;
};

// EnumWindows calls this for each top-level window; TRUE means go on, FALSE stops at the first
// match. The process is compared first, so windows of other programs are never asked for their
// class or title.
BOOL CALLBACK matchWindow(HWND window, LPARAM parameter) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId) return TRUE;
    wchar_t text[256] = {0};
    GetClassNameW(window, text, 256);
    if (std::wstring(text) != search->className) return TRUE;
    if (search->title) {
        // The buffer is used again, now for the title. At most 255 characters fit, so a longer
        // title could not match in full.
        GetWindowTextW(window, text, 256);
        if (std::wstring(text) != search->title) return TRUE;
    }
    search->found = window;
    return FALSE;
}

// Null when no window matches. The title may be left out where the class alone is enough, as for
// the main window.
HWND windowOf(DWORD processId, const wchar_t* className, const wchar_t* title = nullptr) {
    WindowSearch search = {processId, className, title, nullptr};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring listText(HWND list, int index) {
    int length = static_cast<int>(SendMessageW(list, LB_GETTEXTLEN, index, 0));
    // LB_ERR is negative: the index is past the end, for instance because the list shrank after it
    // was counted.
    if (length < 0) return std::wstring();
    // One character more than the length, because LB_GETTEXT also writes a terminating null; the
    // resize below takes it off again.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(length));
    return text;
}

//--- the tray window's pixels

struct IconPalette {
    IconColour colour;
    COLORREF front;  // the icon's front sheet
};

// The five icon colours (res/make-icons.py), as the screen shows them.
const IconPalette kPalette[] = {
    {IconColour::Blue, RGB(0x1f, 0x5f, 0xd6)},    {IconColour::Magenta, RGB(0xc8, 0x1e, 0xb4)},
    {IconColour::Cyan, RGB(0x10, 0xb4, 0xc8)},    {IconColour::Grey, RGB(0x80, 0x80, 0x80)},
    {IconColour::Green, RGB(0x1e, 0xa0, 0x3c)},
};

// Null where no such window exists, as on Windows itself; icon() then answers Unknown.
HWND wineTrayWindow() { return FindWindowW(L"__winex11_standalone_tray", nullptr); }

//--- Wine without a window manager
//
// Under Xvfb no window manager answers, and Wine waits 2 s for one each time a
// "managed" window is hidden or destroyed: at quarnel.exe's first hide, after
// each of its message boxes, and in Wine's tray process when the last icon
// goes away (which quarnel.exe's shutdown then waits for). So that a start
// and a close cost what they cost on a desktop, quarnel.exe's windows are made
// unmanaged for the run (Wine's per-program key, meaningless on Windows), and
// the test program keeps an icon of its own in the tray, as a desktop always
// has some, so that the tray window stays.

const wchar_t* kWineProgramKey = L"Software\\Wine\\AppDefaults\\quarnel.exe\\X11 Driver";

void setUnmanagedWindows(bool on) {
    if (on) {
        // The size is in bytes and covers the letter and its terminating null.
        RegSetKeyValueW(HKEY_CURRENT_USER, kWineProgramKey, L"Managed", REG_SZ, L"N", 2 * sizeof(wchar_t));
    } else {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kWineProgramKey, L"Managed");
    }
}

HICON plainIcon() {
    static BYTE andMask[16 * 16 / 8];  // all 0: opaque
    static BYTE xorMask[16 * 16 / 8];  // all 0: black
    return CreateIcon(GetModuleHandleW(nullptr), 16, 16, 1, 1, andMask, xorMask);
}

// Called by each Installation, but one icon is enough for the whole test program. The flag is set
// only when the icon was really added, so after a failure the next Installation tries again.
void keepTrayWindow() {
    static bool added = false;  // test thread only
    if (added) return;
    HWND owner = CreateWindowExW(0, L"STATIC", L"quarnel-tests tray", 0, 0, 0, 0, 0, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    NOTIFYICONDATAW icon = {};
    icon.cbSize = sizeof icon;
    icon.hWnd = owner;
    icon.uID = 1;
    icon.uFlags = NIF_ICON;
    icon.hIcon = plainIcon();
    added = owner && Shell_NotifyIconW(NIM_ADD, &icon);
}

//--- trees

struct TreeEntry {
    bool folder;
    std::wstring path;  // full path of the item
    uint64_t size;
    uint64_t time;
};
using EntryTree = std::map<std::wstring, TreeEntry>;

// Fills the tree with everything below root, keyed by the path relative to root, so that trees
// under different roots can be compared key by key. Called for several roots with the same tree,
// it merges them; where two roots hold the same relative path, the later one replaces the earlier.
// A folder that cannot be listed adds nothing.
void collect(const std::wstring& root, const std::wstring& relative, EntryTree& tree) {
    std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((longForm(folder) + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring rel = relative.empty() ? name : relative + L"\\" + name;
        bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Windows gives sizes and times as two 32-bit halves. With high 1 and low 5 the size is
        // 4294967296 + 5 = 4294967301.
        uint64_t size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        uint64_t time = (static_cast<uint64_t>(entry.ftLastWriteTime.dwHighDateTime) << 32) |
                        entry.ftLastWriteTime.dwLowDateTime;
        tree[rel] = TreeEntry{isFolder, folder + L"\\" + name, size, time};
        // A junction or folder link is recorded but not entered, since it may lead out of the tree
        // or back to one of its own parents and the recursion would not end.
        if (isFolder && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            collect(root, rel, tree);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

// Compares two files byte by byte in blocks of 1 MiB. A file that cannot be opened or read counts
// as different, so a locked target shows up as a content difference.
bool sameContent(const std::wstring& a, const std::wstring& b) {
    // Sharing everything lets the files be opened while the program still has them open for
    // writing, and does not stop it from renaming or deleting them meanwhile.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE first = CreateFileW(longForm(a).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    HANDLE second = CreateFileW(longForm(b).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    bool same = first != INVALID_HANDLE_VALUE && second != INVALID_HANDLE_VALUE;
    static std::vector<char> bufferA(1 << 20), bufferB(1 << 20);  // test thread only
    while (same) {
        DWORD gotA = 0, gotB = 0;
        bool readA = ReadFile(first, bufferA.data(), 1 << 20, &gotA, nullptr) != FALSE;
        bool readB = ReadFile(second, bufferB.data(), 1 << 20, &gotB, nullptr) != FALSE;
        // The counts are compared before the bytes, so memcmp only looks at bytes that both reads
        // delivered.
        same = readA && readB && gotA == gotB && memcmp(bufferA.data(), bufferB.data(), gotA) == 0;
        // A successful read of 0 bytes is the end of the file. Two equal files of 2.5 MiB take
        // four rounds: 1, 1 and 0.5 MiB, then 0, which leaves the result true.
        if (gotA == 0) break;
    }
    if (first != INVALID_HANDLE_VALUE) CloseHandle(first);
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    return same;
}

// Returns one line per difference and an empty string for equal trees. Folders are compared by
// presence and kind only; their write times are left out, as they change whenever something inside
// is added or removed.
std::string compareTrees(const EntryTree& expected, const EntryTree& actual) {
    std::ostringstream out;
    for (const auto& item : expected) {
        auto found = actual.find(item.first);
        const TreeEntry& want = item.second;
        if (found == actual.end()) {
            out << "missing in target: " << narrow(item.first) << (want.folder ? "\\" : "") << "\n";
            continue;
        }
        const TreeEntry& got = found->second;
        if (want.folder != got.folder) {
            out << "kind differs: " << narrow(item.first) << " is a "
                << (want.folder ? "folder" : "file") << " in the source\n";
        } else if (!want.folder) {
            // Contents are read only when the sizes agree, which spares reading large files that
            // must differ anyway.
            if (want.size != got.size) {
                out << "size differs: " << narrow(item.first) << " source " << want.size
                    << " target " << got.size << "\n";
            } else if (!sameContent(want.path, got.path)) {
                out << "content differs: " << narrow(item.first) << "\n";
            }
            // Checked apart from size and content, so one file can give two lines. The match must
            // be exact, to the 100 ns unit of FILETIME.
            if (want.time != got.time) {
                out << "last-write time differs: " << narrow(item.first) << " source " << want.time
                    << " target " << got.time << "\n";
            }
        }
    }
    // The first pass looks only at items of the source; this one finds what the target has beyond
    // them.
    for (const auto& item : actual) {
        if (expected.find(item.first) == expected.end()) {
            out << "extra in target: " << narrow(item.first) << (item.second.folder ? "\\" : "")
                << "\n";
        }
    }
    return out.str();
}

//--- the tray's tooltips
//
// Wine's notification area keeps each icon's tip as a tool of its tooltip
// control, in the desktop process: the tools' texts are read into memory
// lent in that process.

void tooltipTexts(HWND tooltip, std::vector<std::wstring>& texts) {
    DWORD owner = 0;
    GetWindowThreadProcessId(tooltip, &owner);
    // The tooltip control reads and writes through the pointer it is sent, which must therefore be
    // valid in its own process. That takes the right to allocate, read and write memory there.
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, owner);
    if (!process) return;
    const size_t textBytes = 1024;
    // One block holds both parts: the TTTOOLINFOW at the start and, right behind it, the 1024
    // bytes for the text.
    char* lent = static_cast<char*>(VirtualAllocEx(process, nullptr, sizeof(TTTOOLINFOW) + textBytes,
                                                   MEM_COMMIT, PAGE_READWRITE));
    // When the memory could not be lent, the count is 0 and the loop is skipped, so the clean-up
    // below still runs.
    int tools = lent ? static_cast<int>(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0)) : 0;
    for (int i = 0; i < tools; ++i) {
        TTTOOLINFOW info = {};
        info.cbSize = sizeof info;
        // An address in the other process: it may be passed on, but not followed here.
        info.lpszText = reinterpret_cast<LPWSTR>(lent + sizeof info);
        SIZE_T done = 0;
        WriteProcessMemory(process, lent, &info, sizeof info, &done);
        // Fills the lent structure with the data of tool i, including the window and id by which
        // TTM_GETTEXTW finds the tool again.
        if (!SendMessageW(tooltip, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(lent))) continue;
        ReadProcessMemory(process, lent, &info, sizeof info, &done);
        // The structure read back carries whatever text pointer the control put there, so it is
        // pointed at the lent text area again before the text is asked for.
        info.lpszText = reinterpret_cast<LPWSTR>(lent + sizeof info);
        WriteProcessMemory(process, lent, &info, sizeof info, &done);
        wchar_t text[textBytes / sizeof(wchar_t)] = {};
        SendMessageW(tooltip, TTM_GETTEXTW, textBytes / sizeof(wchar_t) - 1, reinterpret_cast<LPARAM>(lent));
        // Reads all but the last character of the zeroed buffer, so the text has a terminating
        // null whatever the other process wrote.
        ReadProcessMemory(process, lent + sizeof info, text, sizeof text - sizeof(wchar_t), &done);
        texts.push_back(text);
    }
    if (lent) VirtualFreeEx(process, lent, 0, MEM_RELEASE);
    CloseHandle(process);
}

BOOL CALLBACK collectTooltips(HWND window, LPARAM parameter) {
    wchar_t className[64] = {0};
    GetClassNameW(window, className, 64);
    if (std::wstring(className) == TOOLTIPS_CLASSW) {
        tooltipTexts(window, *reinterpret_cast<std::vector<std::wstring>*>(parameter));
    }
    // Goes on after a match too, because there may be several tooltip windows and the tips of all
    // are wanted.
    return TRUE;
}

}  // namespace

// The tips of every tooltip window on the desktop, not just those of quarnel.exe, so callers look
// for the exact text they expect.
std::vector<std::wstring> trayTips() {
    std::vector<std::wstring> texts;
    EnumWindows(collectTooltips, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

const char* colourName(IconColour colour) {
    switch (colour) {
        case IconColour::Blue: return "blue";
        case IconColour::Magenta: return "magenta";
        case IconColour::Cyan: return "cyan";
        case IconColour::Grey: return "grey";
        case IconColour::Green: return "green";
        default: return "unknown";
    }
}

// Cuts a leading stamp, recognised by a "--" that comes before the first double blank: "a--b
// Text" becomes "Text". "Text  a--b" stays whole, as does a line with a double blank and no "--"
// at all, since npos is greater than any position.
std::wstring withoutTimestamp(const std::wstring& line) {
    size_t blanks = line.find(L"  ");
    if (blanks == std::wstring::npos || line.find(L"--") > blanks) return line;
    return line.substr(blanks + 2);
}

//--- the installation folder

static std::wstring parentOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

static std::atomic<unsigned> installationCounter{0};  // test threads; atomic

// The index into this array is also the index into runValueFound and runValueData.
static const HKEY kRunRoots[2] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};

Installation::Installation(const wchar_t* name, int sourceCount, const std::wstring& base)
    : window(nullptr), process(), lastCount(0), runValueFound{false, false} {
    std::wstring parent = base.empty() ? L"C:\\quarnel-tests" : base;
    makeFolder(parent);
    // Process id, counter and tick count keep folders apart between test programs, between tests
    // and between runs. Name "copy" in process 1200 as its first installation at tick 5000 gives
    // copy-1200-0-5000.
    root = parent + L"\\" + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(installationCounter++) + L"-" + std::to_wstring(GetTickCount());
    removeTreeForTests(root);
    makeFolder(root);
    exe = root + L"\\quarnel.exe";
    CopyFileW(quarnelExePath().c_str(), exe.c_str(), FALSE);
    // The source folders are src1, src2 and so on; a count of 0 makes none.
    for (int i = 1; i <= sourceCount; ++i) {
        sources.push_back(root + L"\\src" + std::to_wstring(i));
        makeFolder(sources.back());
    }
    target = root + L"\\dst";
    makeFolder(target);
    setUnmanagedWindows(true);
    keepTrayWindow();

    // The program adds or removes its Run-key value: what is found now is
    // what the test leaves behind.
    for (int i = 0; i < 2; ++i) {
        wchar_t buffer[4096] = {0};
        // One character is held back from the size offered, so the zeroed buffer ends in a null
        // whatever is read.
        DWORD bytes = sizeof buffer - sizeof(wchar_t);
        runValueFound[i] = RegGetValueW(kRunRoots[i], kRunKey, kRunValueName, RRF_RT_REG_SZ, nullptr,
                                        buffer, &bytes) == ERROR_SUCCESS;
        runValueData[i] = buffer;
    }
}

Installation::~Installation() {
    // The process goes first: while it runs, its exe cannot be deleted, and it could still change
    // the Run value that is put back below.
    if (running()) kill();
    closeHandles();
    for (int i = 0; i < 2; ++i) {
        if (runValueFound[i]) {
            // REG_SZ data includes the terminating null, hence size + 1: a value of 5 characters
            // is written as 12 bytes.
            RegSetKeyValueW(kRunRoots[i], kRunKey, kRunValueName, REG_SZ, runValueData[i].c_str(),
                            static_cast<DWORD>((runValueData[i].size() + 1) * sizeof(wchar_t)));
        } else {
            // No value was found at the beginning, so one that the program added is taken away.
            RegDeleteKeyValueW(kRunRoots[i], kRunKey, kRunValueName);
        }
    }
    setUnmanagedWindows(false);
    removeTreeForTests(root);
    // A base of the test's own goes once empty; C:\quarnel-tests is shared
    // with the test programs that run meanwhile.
    if (parentOf(root) != L"C:\\quarnel-tests") RemoveDirectoryW(parentOf(root).c_str());
}

// Writes a complete config.ini from the folders of this installation, with fixed settings for the
// rest. Each source is followed by a semicolon, the last one too: source=...\src1;...\src2; for
// two folders. The extra lines come after the fixed ones.
void Installation::writeConfig(const std::wstring& extraLines) {
    std::wstring text = L"source=";
    for (const std::wstring& s : sources) text += s + L";";
    text += L"\r\ndest=" + target +
            L"\r\nlog=yes\r\ninfo=no\r\nstartup=no\r\ndummy=no\r\ndellog=0\r\nkeepdirname=no\r\n"
            L"sync=no\r\nsyncdel=no\r\nexclude=no\r\n";
    if (!extraLines.empty()) {
        text += extraLines;
        // The caller may leave out the final line break; it is added so that the last line is
        // ended like the others.
        if (text.size() < 2 || text.compare(text.size() - 2, 2, L"\r\n") != 0) text += L"\r\n";
    }
    writeConfigText(text);
}

void Installation::writeConfigText(const std::wstring& text) { writeUtf16File(root + L"\\config.ini", text); }

void Installation::writeBanlist(const std::wstring& text) { writeUtf16File(root + L"\\banlist.ban", text); }

//--- the process

testing::AssertionResult Installation::start(const std::wstring& arguments, bool waitForMonitoring) {
    if (running()) return testing::AssertionFailure() << "already running";
    // An earlier run that has ended still holds its handles, which keep its exit code readable
    // until now. CreateProcessW overwrites the structure, so they must be closed before it.
    closeHandles();
    // What was read from the last run's list must not count for this one, or a wait for a line
    // could succeed at once on an old line.
    seen.clear();
    lastRaw.clear();
    lastCount = 0;
    window = nullptr;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // The path is quoted because it may contain blanks. The string must be a writable variable, as
    // CreateProcessW may modify the command line in place.
    std::wstring commandLine = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        root.c_str(), &startup, &process)) {
        // Empties the structure so that running() and closeHandles() see no process.
        process = PROCESS_INFORMATION();
        return testing::AssertionFailure() << "CreateProcessW failed: " << GetLastError();
    }
    // The condition also stores the window it finds. It ends the wait when the process is gone, so
    // a crash at the start is reported without waiting out the whole bound.
    waitFor([&] { return (window = windowOf(process.dwProcessId, kWindowClassName)) != nullptr || !running(); },
            kWindowBoundMs);
    if (!window) {
        return testing::AssertionFailure() << "no window of class Quarnel within " << kWindowBoundMs
                                           << " ms (process " << (running() ? "alive" : "ended") << ")";
    }
    // "...started successfully", or, when a source folder could not be
    // watched, "...started: 2 of 3 folders".
    bool monitoring = !waitForMonitoring || waitFor([&] {
        return sawLine(kMonitoringStarted) || sawLineContaining(kMonitoringStartedPartly);
    }, kMonitoringBoundMs);
    if (!monitoring) {
        return testing::AssertionFailure() << "no \"" << narrow(kMonitoringStarted) << "\"; log:\n"
                                           << narrow(dumpLines());
    }
    return testing::AssertionSuccess();
}

bool Installation::running() const {
    // A wait of 0 ms only asks for the state: a process handle is signalled once the process has
    // ended, so a timeout means it is alive.
    return process.hProcess && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
}

void Installation::closeHandles() {
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    // Cleared after closing, so that a second call does nothing and no handle is closed twice.
    process.hThread = nullptr;
    process.hProcess = nullptr;
}

void Installation::kill() {
    if (!process.hProcess) return;
    TerminateProcess(process.hProcess, 9);
    // TerminateProcess only asks for the end and returns at once; without this wait the exe could
    // still be in use when the folder is removed. The handles stay open for exitCode().
    WaitForSingleObject(process.hProcess, kKillBoundMs);
    window = nullptr;
}

DWORD Installation::exitCode() const {
    // STILL_ACTIVE is the answer both while the process runs and when there is none, so ask only
    // after it has ended.
    DWORD code = STILL_ACTIVE;
    if (process.hProcess) GetExitCodeProcess(process.hProcess, &code);
    return code;
}

// Ends the program as a user does: command, confirmation box, then the wait for the process. The
// bound applies to each wait by itself, not to their sum. Whatever goes wrong, the process is
// terminated, so a failed close does not disturb what the test does next.
testing::AssertionResult Installation::close(DWORD ms) {
    if (!running()) return testing::AssertionFailure() << "the program was not running";
    command(CmdClose);
    std::wstring text;
    testing::AssertionResult answered = answerBox(IDOK, &text, ms);
    if (answered && text != kConfirmClose) {
        answered = testing::AssertionFailure() << "the close box asked \"" << narrow(text) << "\"";
    }
    DWORD start = GetTickCount();
    bool ended = answered && WaitForSingleObject(process.hProcess, ms) == WAIT_OBJECT_0;
    if (ended) {
        window = nullptr;
        return testing::AssertionSuccess();
    }
    kill();
    // The first failure is the one reported: no box or an unexpected question comes before the
    // missing end.
    if (!answered) return answered;
    return testing::AssertionFailure() << "quarnel.exe did not end within " << ms
                                       << " ms after Close Program (waited "
                                       << (GetTickCount() - start) << " ms); terminated";
}

//--- the log list

void Installation::readNewLines() {
    if (!window) return;
    HWND list = GetDlgItem(window, kLogListId);
    if (!list) return;
    int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    if (count <= 0) return;
    int from = 0;
    // Still the same list as at the last read: only the lines after it are new.
    if (lastCount > 0 && count >= lastCount && listText(list, lastCount - 1) == lastRaw) from = lastCount;
    std::wstring raw;
    for (int i = from; i < count; ++i) {
        raw = listText(list, i);
        seen.push_back(withoutTimestamp(raw));
    }
    // With nothing new, raw is empty and must not replace the line remembered for the next
    // comparison.
    if (from < count) lastRaw = raw;
    lastCount = count;
}

const Lines& Installation::lines() {
    // Every query comes through here, so the list is brought up to date first. The lines add up
    // over the whole run, even if the program drops them from its list.
    readNewLines();
    return seen;
}

bool Installation::sawLine(const std::wstring& text) { return timesSeen(text) > 0; }

// Counts lines that equal the text completely, with the timestamp already removed.
int Installation::timesSeen(const std::wstring& text) {
    int times = 0;
    for (const std::wstring& line : lines()) times += line == text ? 1 : 0;
    return times;
}

bool Installation::sawLineContaining(const std::wstring& fragment) {
    for (const std::wstring& line : lines()) {
        if (line.find(fragment) != std::wstring::npos) return true;
    }
    return false;
}

bool Installation::waitForLine(const std::wstring& text, DWORD ms) {
    // Each try reads the list again. A line that appeared before the call counts too, so to wait
    // for a repeated line use timesSeen().
    return waitFor([&] { return sawLine(text); }, ms);
}

bool Installation::waitForLineContaining(const std::wstring& fragment, DWORD ms) {
    return waitFor([&] { return sawLineContaining(fragment); }, ms);
}

std::wstring Installation::dumpLines() {
    std::wstring out;
    for (const std::wstring& line : lines()) out += L"  | " + line + L"\n";
    return out;
}

std::wstring Installation::progressLine() const {
    wchar_t text[1024] = {0};
    if (window) GetDlgItemTextW(window, kProgressLineId, text, 1024);
    return text;
}

bool Installation::waitForTip(const std::wstring& tip, DWORD ms) const {
    return waitFor([&] {
        for (const std::wstring& shown : trayTips()) {
            if (shown == tip) return true;
        }
        return false;
    }, ms);
}

std::wstring Installation::title() const {
    wchar_t text[512] = {0};
    if (window) GetWindowTextW(window, text, 512);
    return text;
}

//--- commands and boxes

void Installation::command(WORD commandId) {
    // Posted, not sent: a command may open a message box, and a sent message would not return
    // until that box was closed, which is the job of answerBox() afterwards.
    if (window) PostMessageW(window, WM_COMMAND, commandId, 0);
}

void Installation::trayCallback(UINT mouseMessage) {
    // The form in which the shell reports mouse events on a tray icon: the icon's id in wParam,
    // the mouse message in lParam.
    if (window) PostMessageW(window, kTrayCallbackMessage, 0, mouseMessage);
}

// Waits for a message box of this process with the given caption, hands out its text and presses a
// button. Without a caption it expects the one of the confirmation boxes. It gives up early if the
// process ends.
testing::AssertionResult Installation::answerBox(int button, std::wstring* text, DWORD ms,
                                                 const wchar_t* caption) {
    const wchar_t* wanted = caption ? caption : kConfirmCaption;
    HWND box = nullptr;
    waitFor([&] { return (box = windowOf(process.dwProcessId, L"#32770", wanted)) != nullptr || !running(); }, ms);
    if (!box) {
        return testing::AssertionFailure() << "no box \"" << narrow(wanted) << "\" within " << ms
                                           << " ms (process " << (running() ? "alive" : "ended") << ")";
    }
    wchar_t boxText[4096] = {0};
    // The text has to be read before the button is pressed, as the box is gone afterwards.
    GetDlgItemTextW(box, 0xFFFF, boxText, 4096);
    if (text) *text = boxText;
    HWND control = GetDlgItem(box, button);
    if (control) {
        SendMessageW(control, BM_CLICK, 0, 0);
    } else {
        // A box without a control of that id still gets the command a button would have sent.
        PostMessageW(box, WM_COMMAND, button, 0);
    }
    // Gone once answered, so that the next wait finds the next box.
    waitFor([&] { return !IsWindow(box); }, ms);
    return testing::AssertionSuccess();
}

testing::AssertionResult Installation::startSync() {
    command(CmdSync);
    std::wstring text;
    testing::AssertionResult answered = answerBox(IDOK, &text);
    if (!answered) return answered;
    if (text != kConfirmStartSync) {
        return testing::AssertionFailure() << "\"Start/Stop Synch\" asked \"" << narrow(text) << "\"";
    }
    return testing::AssertionSuccess();
}

// The command asks to start or to stop, depending on the state, so the question itself tells
// whether a synchronization runs. Cancel is pressed so that asking changes nothing.
bool Installation::syncRunning() {
    command(CmdSync);
    std::wstring text;
    if (!answerBox(IDCANCEL, &text)) return false;
    return text == kConfirmStopSync;
}

testing::AssertionResult Installation::waitForSyncEnd(DWORD ms) {
    DWORD start = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    while (GetTickCount() - start < ms) {
        // The green icon says "still running" without a box; the box decides.
        bool greenShown = icon() == IconColour::Green;
        if (!greenShown && !syncRunning()) return testing::AssertionSuccess();
        if (!running()) return testing::AssertionFailure() << "the program ended during the synchronization";
        // A condition that is never true makes a plain pause. It is short while only pixels are
        // read, and longer after a box, which disturbs the program more.
        waitFor([] { return false; }, greenShown ? 20 : 100);
    }
    return testing::AssertionFailure() << "the synchronization did not end within " << ms << " ms";
}

//--- the icon

IconColour Installation::icon() const {
    HWND tray = wineTrayWindow();
    if (!tray) return IconColour::Unknown;
    RECT client;
    GetClientRect(tray, &client);
    HDC dc = GetDC(tray);
    if (!dc) return IconColour::Unknown;
    int counts[5] = {0};
    // The icon cells lie in a row at the top of the client area.
    int height = client.bottom < 24 ? client.bottom : 24;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < client.right && x < 200; ++x) {
            COLORREF pixel = GetPixel(dc, x, y);
            for (int i = 0; i < 5; ++i) counts[i] += pixel == kPalette[i].front ? 1 : 0;
        }
    }
    ReleaseDC(tray, dc);
    int best = 0;
    // Picks the highest count; on a tie the earlier palette entry wins.
    for (int i = 1; i < 5; ++i) best = counts[i] > counts[best] ? i : best;
    // A few stray pixels are not an icon: 12 magenta and 3 blue give Magenta, while 7 cyan alone
    // give Unknown.
    return counts[best] >= 8 ? kPalette[best].colour : IconColour::Unknown;
}

bool Installation::waitForIcon(IconColour colour, DWORD ms) const {
    return waitFor([&] { return icon() == colour; }, ms);
}

//--- log.txt and the process's figures

std::wstring Installation::logFileText() const { return readUtf16File(root + L"\\log.txt"); }

Lines Installation::logFileLines() const {
    std::wstring text = logFileText();
    // The byte order mark would otherwise stick to the first line and spoil comparisons with it.
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    Lines out;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(L"\r\n", begin);
        if (end == std::wstring::npos) end = text.size();
        // Empty lines are skipped, and a last line without a line break is kept: "A\r\n\r\nB"
        // gives A and B.
        if (end > begin) out.push_back(withoutTimestamp(text.substr(begin, end - begin)));
        begin = end + 2;
    }
    return out;
}

bool Installation::waitForLogFileLine(const std::wstring& text, DWORD ms) const {
    // The file is read afresh at each try, since the program may still be adding to it.
    return waitFor([&] {
        for (const std::wstring& line : logFileLines()) {
            if (line == text) return true;
        }
        return false;
    }, ms);
}

ProcessUsage Installation::usage() const {
    // Figures that cannot be read stay 0.
    ProcessUsage result = {0, 0, 0};
    if (!process.hProcess) return result;
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof memory;
    if (K32GetProcessMemoryInfo(process.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                sizeof memory)) {
        result.workingSetBytes = memory.WorkingSetSize;
        // Wine leaves PrivateUsage at 0; the commit charge is the same figure.
        result.privateBytes = memory.PrivateUsage ? memory.PrivateUsage : memory.PagefileUsage;
    }
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user)) {
        auto value = [](const FILETIME& t) {
            return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        };
        // Kernel and user time together, in units of 100 ns: 10000000 is one second of processor
        // time.
        result.cpuTime100ns = value(kernel) + value(user);
    }
    return result;
}

//--- tree comparison

std::string treeDifferences(const std::wstring& sourceRoot, const std::wstring& targetRoot) {
    return treeDifferences(std::vector<std::wstring>{sourceRoot}, targetRoot);
}

std::string treeDifferences(const std::vector<std::wstring>& sourceRoots,
                            const std::wstring& targetRoot) {
    EntryTree expected, actual;
    // All sources are laid over each other, because the target is expected to hold their contents
    // side by side, without the source folders' own names.
    for (const std::wstring& root : sourceRoots) collect(root, L"", expected);
    collect(targetRoot, L"", actual);
    return compareTrees(expected, actual);
}

// Repeats the comparison until the trees agree or the time is up, and returns the last differences
// found, empty on success. It compares at least once, even with a bound of 0, and a comparison
// under way is finished, so large trees can take longer than ms.
std::string waitForSameTree(const std::vector<std::wstring>& sourceRoots,
                            const std::wstring& targetRoot, DWORD ms) {
    std::string differences;
    DWORD start = GetTickCount();
    for (;;) {
        differences = treeDifferences(sourceRoots, targetRoot);
        if (differences.empty() || GetTickCount() - start >= ms) return differences;
        waitFor([] { return false; }, 50);
    }
}

// Looks for a whole line; containsFragment() accepts a part of one.
bool contains(const Lines& lines, const std::wstring& text) {
    for (const std::wstring& line : lines) {
        if (line == text) return true;
    }
    return false;
}

bool containsFragment(const Lines& lines, const std::wstring& fragment) {
    for (const std::wstring& line : lines) {
        if (line.find(fragment) != std::wstring::npos) return true;
    }
    return false;
}
