// demo_runner.exe: starts quarnel.exe for the demo and prints, as they come,
// the lines it logs, so that a demo on a screen nobody sees can be followed
// in the terminal.
//
//     demo_runner.exe <stop-request file> <quarnel.exe> [its arguments]
//
// How it sees the program, from outside as a user would, and from inside:
//  - demo_log_hook.dll, installed as a message hook on the program's main
//    thread before it runs, hands over each line added to the log list and
//    each new text of the status band (which is painted, not a control);
//  - until the hook is in place, the log list (control 201 of the window of
//    class "Quarnel" of the started process) is read every 50 ms;
//  - log.txt (log=yes) gives, late and marked so, the lines that went by
//    unseen (status lines replaced before the band was painted);
//  - message boxes of the process: caption and text, once each.
// Once the stop-request file exists (the demo script makes it on Ctrl+C), the
// program is closed through its own "Close Program": the menu command, then
// OK to "Exit Quarnel now?". The runner ends when the program has ended, and
// returns its exit code.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DemoSink.h"

namespace {

// The program's window as the end-to-end tests know it.
const wchar_t kWindowClass[] = L"Quarnel";
const WORD kCloseCommand = 103;
const wchar_t kBoxClass[] = L"#32770";
const int kBoxTextId = 0xFFFF;
const wchar_t kCloseQuestion[] = L"Exit Quarnel now?";

const DWORD kPollMs = 50;
const DWORD kWindowBoundMs = 30000;
const DWORD kCloseBoundMs = 30000;

//--- output: UTF-8 lines on standard output

void printLine(const std::wstring& line) {
    std::wstring text = line + L"\n";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], bytes, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

//--- windows of a process

struct WindowSearch {
    DWORD processId;
    const wchar_t* className;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM parameter) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {0};
    GetClassNameW(window, name, 64);
    if (owner != search->processId || lstrcmpW(name, search->className) != 0) return TRUE;
    search->found = window;
    return FALSE;
}

HWND windowOf(DWORD processId, const wchar_t* className) {
    WindowSearch search = {processId, className, nullptr};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct BoxSearch {
    DWORD processId;
    std::set<HWND>* boxes;
};

BOOL CALLBACK collectBox(HWND window, LPARAM parameter) {
    BoxSearch* search = reinterpret_cast<BoxSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {0};
    GetClassNameW(window, name, 64);
    if (owner == search->processId && lstrcmpW(name, kBoxClass) == 0) search->boxes->insert(window);
    return TRUE;
}

std::set<HWND> boxesOf(DWORD processId) {
    std::set<HWND> boxes;
    BoxSearch search = {processId, &boxes};
    EnumWindows(collectBox, reinterpret_cast<LPARAM>(&search));
    return boxes;
}

std::wstring windowText(HWND window) {
    wchar_t text[1024] = {0};
    GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring boxText(HWND box) {
    wchar_t text[4096] = {0};
    GetDlgItemTextW(box, kBoxTextId, text, 4096);
    return text;
}

std::wstring listText(HWND list, int index) {
    LRESULT length = SendMessageW(list, LB_GETTEXTLEN, index, 0);
    if (length < 0) return std::wstring();
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(length));
    return text;
}

//--- following the program

struct LogFile {
    std::wstring path;       // log.txt beside the exe
    int64_t offset;          // bytes read so far
    int64_t sizeSeen;        // its size at the last look
};

// What the hook sent, in its order: a line, or the notice that it is in place.
struct HookNews {
    ULONG_PTR tag;
    std::wstring line;
    DWORD listCount;  // kHookReadyTag: lines of the list then
};

struct Follower {
    PROCESS_INFORMATION process;
    HWND window;
    int listCount;                       // lines of the list at the last read
    std::wstring listLast;               // its last line then
    bool listFromHook;                   // the list's lines come from the hook now
    int listLinesSeenTwice;              // hook lines the last reads already had
    std::deque<HookNews> news;           // from the hook, not handled yet
    std::map<std::wstring, int> shown;   // lines printed and not yet met in log.txt
    LogFile log;
    std::set<HWND> boxesSeen;
};

bool running(const Follower& follower) { return WaitForSingleObject(follower.process.hProcess, 0) == WAIT_TIMEOUT; }

void show(Follower& follower, const std::wstring& line) {
    printLine(line);
    ++follower.shown[line];
}

// Reads the list up to `upTo` lines (-1: all it holds).
void printNewListLines(Follower& follower, int upTo = -1) {
    HWND list = follower.window ? GetDlgItem(follower.window, kLogListId) : nullptr;
    if (!list) return;
    int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    if (count < 0) return;
    if (upTo >= 0 && count > upTo) count = upTo;
    // Still the same list as at the last read: only the lines after it are
    // new. Otherwise it was cut back, and all it holds is new.
    int from = 0;
    if (follower.listCount > 0 && count >= follower.listCount &&
        listText(list, follower.listCount - 1) == follower.listLast) {
        from = follower.listCount;
    }
    for (int i = from; i < count; ++i) show(follower, listText(list, i));
    if (count > from) follower.listLast = listText(list, count - 1);
    follower.listCount = count;
}

// Handled one by one: a read of the list can take in more news meanwhile.
void handleHookNews(Follower& follower) {
    while (!follower.news.empty()) {
        HookNews news = std::move(follower.news.front());
        follower.news.pop_front();
        if (news.tag == kHookReadyTag) {
            printNewListLines(follower, static_cast<int>(news.listCount));
            follower.listLinesSeenTwice = std::max(0, follower.listCount - static_cast<int>(news.listCount));
            follower.listFromHook = true;
        } else if (news.tag == kListLineTag && follower.listLinesSeenTwice > 0) {
            --follower.listLinesSeenTwice;
        } else {
            show(follower, news.line);
        }
    }
}

//--- log.txt: the lines that went by too fast
//
// A line can pass unseen: a status line replaced before the band was
// painted, or, without the hook, a list line cut from the list between two
// reads. log.txt (log=yes) has every line,
// written in batches; each batch is read once its size has settled, and its
// lines not printed yet are printed then, marked late.

int64_t fileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::wstring readFrom(const std::wstring& path, int64_t offset, int64_t size) {
    std::wstring text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    LARGE_INTEGER position;
    position.QuadPart = offset;
    text.resize(static_cast<size_t>((size - offset) / 2));
    DWORD got = 0;
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) ||
        !ReadFile(file, &text[0], static_cast<DWORD>(text.size() * 2), &got, nullptr)) {
        got = 0;
    }
    CloseHandle(file);
    text.resize(got / 2);
    return text;
}

void catchUpFromLogFile(Follower& follower, bool settled) {
    LogFile& log = follower.log;
    int64_t size = fileSize(log.path);
    if (size < log.offset) log.offset = 0;  // deleted at its size limit, and begun anew
    if (!settled && size != log.sizeSeen) {
        log.sizeSeen = size;
        return;
    }
    log.sizeSeen = size;
    if (size <= log.offset) return;
    std::wstring text = readFrom(log.path, log.offset, size);
    log.offset += static_cast<int64_t>(text.size()) * 2;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(L"\r\n", begin);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(begin, end - begin);
        begin = end + 2;
        if (!line.empty() && line[0] == 0xFEFF) line.erase(0, 1);
        if (line.empty()) continue;
        auto printed = follower.shown.find(line);
        if (printed == follower.shown.end()) {
            printLine(line + L"   [late: from log.txt]");
        } else if (--printed->second == 0) {
            follower.shown.erase(printed);
        }
    }
}

void printNewBoxes(Follower& follower) {
    for (HWND box : boxesOf(follower.process.dwProcessId)) {
        if (!follower.boxesSeen.insert(box).second) continue;
        std::wstring text = boxText(box);
        if (text != kCloseQuestion) printLine(L"[box \"" + windowText(box) + L"\"] " + text);
    }
}

// One round: waits up to kPollMs for the program's end or a message to this
// thread (the sink's), then prints what is new.
void followOnce(Follower& follower) {
    MsgWaitForMultipleObjects(1, &follower.process.hProcess, FALSE, kPollMs, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (follower.window && !IsWindow(follower.window)) follower.window = nullptr;
    handleHookNews(follower);
    if (!follower.listFromHook) printNewListLines(follower);
    printNewBoxes(follower);
    catchUpFromLogFile(follower, false);
}

//--- what the hook sends

// The program being followed, for the sink's window procedure; this thread only.
Follower* followed = nullptr;

// Kept for the next round, not handled here: this can run inside a read of
// the list (a sent message is taken while this thread waits for an answer).
LRESULT CALLBACK sinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COPYDATA) return DefWindowProcW(window, message, wParam, lParam);
    const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!followed || !data->lpData) return FALSE;
    HookNews news = {data->dwData, std::wstring(), 0};
    if (data->dwData == kHookReadyTag && data->cbData == sizeof(DWORD)) {
        news.listCount = *static_cast<const DWORD*>(data->lpData);
    } else if (data->dwData == kListLineTag || data->dwData == kStatusLineTag) {
        news.line.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
    } else {
        return FALSE;
    }
    followed->news.push_back(std::move(news));
    return TRUE;
}

HWND createSink() {
    WNDCLASSW sinkClass = {};
    sinkClass.lpfnWndProc = sinkProc;
    sinkClass.hInstance = GetModuleHandleW(nullptr);
    sinkClass.lpszClassName = kSinkClass;
    RegisterClassW(&sinkClass);
    return CreateWindowExW(0, kSinkClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Hooks the program's main thread, which makes and serves its window, before
// it runs; the DLL lies beside this exe. Returns null when it cannot be set.
HHOOK hookTheLog(DWORD thread) {
    wchar_t path[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll = path;
    dll = dll.substr(0, dll.rfind(L'\\') + 1) + kLogHookFile;
    HMODULE module = LoadLibraryW(dll.c_str());
    // (Through void*: FARPROC and HOOKPROC are function types that do not convert.)
    FARPROC procedure = module ? GetProcAddress(module, kLogHookName) : nullptr;
    HOOKPROC hook = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(procedure));
    return hook ? SetWindowsHookExW(WH_GETMESSAGE, hook, module, thread) : nullptr;
}

template <typename Condition>
bool followUntil(Follower& follower, DWORD ms, Condition done) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (ms != INFINITE && GetTickCount() - start >= ms) return false;
        followOnce(follower);
    }
    return true;
}

HWND closeBoxOf(DWORD processId) {
    for (HWND box : boxesOf(processId)) {
        if (boxText(box) == kCloseQuestion) return box;
    }
    return nullptr;
}

// A box left open (a start-up error's, or a question nobody answered) goes
// first, as a user would dismiss it: Cancel where it has one, else OK.
// Returns how many it dismissed.
int dismissBoxes(Follower& follower) {
    int dismissed = 0;
    for (HWND box : boxesOf(follower.process.dwProcessId)) {
        HWND button = GetDlgItem(box, IDCANCEL);
        if (!button) button = GetDlgItem(box, IDOK);
        if (!button) continue;
        printLine(L"(dismissed the box \"" + windowText(box) + L"\")");
        SendMessageW(button, BM_CLICK, 0, 0);
        ++dismissed;
    }
    return dismissed;
}

// "Close Program", then OK to its question, as a user closes the program.
void closeProgram(Follower& follower) {
    // A start-up error ends the program once its box is answered.
    if (dismissBoxes(follower) > 0) followUntil(follower, 2000, [&] { return !running(follower); });
    if (!running(follower)) return;
    PostMessageW(follower.window, WM_COMMAND, kCloseCommand, 0);
    HWND box = nullptr;
    followUntil(follower, kCloseBoundMs, [&] {
        return (box = closeBoxOf(follower.process.dwProcessId)) != nullptr || !running(follower);
    });
    if (box) {
        printLine(std::wstring(L"(Close Program: OK to \"") + kCloseQuestion + L"\")");
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    }
    if (!followUntil(follower, kCloseBoundMs, [&] { return !running(follower); })) {
        printLine(L"(Quarnel did not end within 30 s of Close Program: terminated)");
        TerminateProcess(follower.process.hProcess, 1);
        WaitForSingleObject(follower.process.hProcess, kCloseBoundMs);
    }
}

bool fileExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// A windowed program (no console of its own): Wine then writes its standard
// output straight to the terminal or pipe it was given, as it comes.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3) {
        printLine(L"usage: demo_runner.exe <stop-request file> <quarnel.exe> [its arguments]");
        return 2;
    }
    const wchar_t* stopRequest = argv[1];
    DeleteFileW(stopRequest);
    std::wstring exe = argv[2];
    std::wstring commandLine = L"\"" + exe + L"\"";
    for (int i = 3; i < argc; ++i) commandLine += std::wstring(L" ") + argv[i];
    std::wstring folder = exe.substr(0, exe.rfind(L'\\'));

    HWND sink = createSink();
    Follower follower = {};
    followed = &follower;
    follower.log.path = folder + L"\\log.txt";
    follower.log.offset = follower.log.sizeSeen = std::max<int64_t>(0, fileSize(follower.log.path));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        folder.c_str(), &startup, &follower.process)) {
        printLine(L"(cannot start " + exe + L": error " + std::to_wstring(GetLastError()) + L")");
        return 1;
    }
    HHOOK hook = hookTheLog(follower.process.dwThreadId);
    if (!hook) {
        printLine(L"(no hook, error " + std::to_wstring(GetLastError()) +
                  L": the status band's lines show only late, from log.txt)");
    }
    ResumeThread(follower.process.hThread);

    followUntil(follower, kWindowBoundMs, [&] {
        return (follower.window = windowOf(follower.process.dwProcessId, kWindowClass)) != nullptr ||
               !running(follower);
    });
    followUntil(follower, INFINITE, [&] { return !running(follower) || fileExists(stopRequest); });
    if (running(follower) && follower.window) {
        closeProgram(follower);
    } else if (running(follower)) {
        TerminateProcess(follower.process.hProcess, 1);  // it never showed its window
        WaitForSingleObject(follower.process.hProcess, kCloseBoundMs);
    }
    // What came in the last moments, and the lines the shutdown wrote to log.txt.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    handleHookNews(follower);
    catchUpFromLogFile(follower, true);

    DWORD exitCode = 0;
    GetExitCodeProcess(follower.process.hProcess, &exitCode);
    if (exitCode != 0) printLine(L"(Quarnel ended with exit code " + std::to_wstring(exitCode) + L")");
    if (hook) UnhookWindowsHookEx(hook);
    DestroyWindow(sink);
    CloseHandle(follower.process.hThread);
    CloseHandle(follower.process.hProcess);
    DeleteFileW(stopRequest);
    return static_cast<int>(exitCode);
}
