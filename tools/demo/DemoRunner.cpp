// demo_runner.exe: starts quarnel.exe for the demo and prints, as they come,
// the lines it logs, so that a demo on a screen nobody sees can be followed
// in the terminal.
//
//     demo_runner.exe <stop-request file> <quarnel.exe> [its arguments]
//
// The program is started with "/stdout" and a pipe as its standard output:
// it writes every line it logs there as it logs it (UTF-16LE, CR LF, as in
// log.txt), the log list's lines and the status band's alike, whatever log=
// says. A thread of the runner reads the pipe and prints each line in UTF-8.
// Message boxes of the program are printed too (caption and text, once each).
//
// Once the stop-request file exists (the demo script makes it on Ctrl+C), the
// program is closed through its own "Close Program": the menu command, then
// OK to "Exit Quarnel now?". A request made before the runner started is
// honoured as well: the program is then not started at all. The runner ends
// when the program has ended and its last lines are printed, and returns the
// program's exit code.
#include <windows.h>

#include <shellapi.h>

#include <mutex>
#include <set>
#include <string>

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
const DWORD kLastLinesBoundMs = 5000;

//--- output: UTF-8 lines on standard output, from two threads

std::mutex printGuard;

void printLine(const std::wstring& line) {
    std::wstring text = line + L"\n";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], bytes, nullptr,
                        nullptr);
    std::lock_guard<std::mutex> hold(printGuard);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

//--- the program's lines, read from its standard output

// Prints every whole line of `pending` and keeps the rest for the next read.
void printWholeLines(std::wstring& pending) {
    size_t begin = 0;
    for (size_t end; (end = pending.find(L"\r\n", begin)) != std::wstring::npos; begin = end + 2) {
        printLine(pending.substr(begin, end - begin));
    }
    pending.erase(0, begin);
}

// Ends when every handle to the pipe's other end is closed: the program has
// ended (or closed its standard output).
DWORD WINAPI readLines(void* parameter) {
    HANDLE pipe = static_cast<HANDLE>(parameter);
    std::string bytes;  // a character split between two reads waits here
    std::wstring pending;
    char buffer[16384];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
        size_t whole = bytes.size() / 2 * 2;
        pending.append(reinterpret_cast<const wchar_t*>(bytes.data()), whole / 2);
        bytes.erase(0, whole);
        printWholeLines(pending);
    }
    if (!pending.empty()) printLine(pending);
    return 0;
}

//--- windows of a process

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM parameter) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {0};
    GetClassNameW(window, name, 64);
    if (owner != search->processId || lstrcmpW(name, kWindowClass) != 0) return TRUE;
    search->found = window;
    return FALSE;
}

HWND windowOf(DWORD processId) {
    WindowSearch search = {processId, nullptr};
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

//--- following the program

struct Follower {
    PROCESS_INFORMATION process;
    HWND window;
    std::set<HWND> boxesSeen;
};

bool running(const Follower& follower) { return WaitForSingleObject(follower.process.hProcess, 0) == WAIT_TIMEOUT; }

// A box just made may not hold its caption and text yet: it is printed at a
// later round, once it does.
void printNewBoxes(Follower& follower) {
    for (HWND box : boxesOf(follower.process.dwProcessId)) {
        if (follower.boxesSeen.count(box)) continue;
        std::wstring caption = windowText(box);
        std::wstring text = boxText(box);
        if (caption.empty() && text.empty()) continue;
        follower.boxesSeen.insert(box);
        if (text != kCloseQuestion) printLine(L"[box \"" + caption + L"\"] " + text);
    }
}

// One round: waits up to kPollMs for the program's end, then prints the boxes
// that are new.
void followOnce(Follower& follower) {
    WaitForSingleObject(follower.process.hProcess, kPollMs);
    if (follower.window && !IsWindow(follower.window)) follower.window = nullptr;
    printNewBoxes(follower);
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
// Returns how many it dismissed that were not in `answered`, and adds them.
int dismissBoxes(Follower& follower, std::set<HWND>& answered) {
    int dismissed = 0;
    for (HWND box : boxesOf(follower.process.dwProcessId)) {
        if (!answered.insert(box).second) continue;
        HWND button = GetDlgItem(box, IDCANCEL);
        if (!button) button = GetDlgItem(box, IDOK);
        if (!button) continue;
        printLine(L"(dismissed the box \"" + windowText(box) + L"\")");
        SendMessageW(button, BM_CLICK, 0, 0);
        ++dismissed;
    }
    return dismissed;
}

bool anyBoxBut(DWORD processId, const std::set<HWND>& answered) {
    for (HWND box : boxesOf(processId)) {
        if (!answered.count(box)) return true;
    }
    return false;
}

// "Close Program", then OK to its question, as a user closes the program.
void closeProgram(Follower& follower) {
    // A start-up error ends the program once its boxes are answered (one
    // may follow another).
    DWORD processId = follower.process.dwProcessId;
    std::set<HWND> answered;
    for (int round = 0; round < 5 && running(follower) && dismissBoxes(follower, answered) > 0; ++round) {
        followUntil(follower, 2000, [&] { return !running(follower) || anyBoxBut(processId, answered); });
    }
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

// Starts the program with the write end of a pipe as its standard output and
// a thread printing what comes out of the read end. Returns that thread, or
// null when the program could not be started.
HANDLE startProgram(const std::wstring& exe, std::wstring commandLine, Follower& follower) {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) return nullptr;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);  // the program gets the write end only
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    std::wstring folder = exe.substr(0, exe.rfind(L'\\'));
    bool started = CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                                  &startup, &follower.process) != 0;
    DWORD error = GetLastError();
    CloseHandle(writeEnd);  // the program's copy is the one that counts now
    if (!started) {
        CloseHandle(readEnd);
        printLine(L"(cannot start " + exe + L": error " + std::to_wstring(error) + L")");
        return nullptr;
    }
    return CreateThread(nullptr, 0, readLines, readEnd, 0, nullptr);
}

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
    if (fileExists(stopRequest)) return 0;  // asked to stop before anything started
    std::wstring exe = argv[2];
    std::wstring commandLine = L"\"" + exe + L"\" /stdout";
    for (int i = 3; i < argc; ++i) commandLine += std::wstring(L" ") + argv[i];

    Follower follower = {};
    HANDLE reader = startProgram(exe, commandLine, follower);
    if (!reader) return 1;

    followUntil(follower, kWindowBoundMs, [&] {
        return (follower.window = windowOf(follower.process.dwProcessId)) != nullptr || !running(follower) ||
               fileExists(stopRequest);
    });
    followUntil(follower, INFINITE, [&] { return !running(follower) || fileExists(stopRequest); });
    if (running(follower) && !follower.window) {
        followUntil(follower, kWindowBoundMs, [&] {
            return (follower.window = windowOf(follower.process.dwProcessId)) != nullptr || !running(follower);
        });
    }
    if (running(follower) && follower.window) {
        closeProgram(follower);
    } else if (running(follower)) {
        printLine(L"(Quarnel showed no window within 30 s: terminated)");
        TerminateProcess(follower.process.hProcess, 1);
        WaitForSingleObject(follower.process.hProcess, kCloseBoundMs);
    }
    // The lines it wrote last, up to its end.
    WaitForSingleObject(reader, kLastLinesBoundMs);
    CloseHandle(reader);

    DWORD exitCode = 0;
    GetExitCodeProcess(follower.process.hProcess, &exitCode);
    if (exitCode != 0) printLine(L"(Quarnel ended with exit code " + std::to_wstring(exitCode) + L")");
    CloseHandle(follower.process.hThread);
    CloseHandle(follower.process.hProcess);
    return static_cast<int>(exitCode);
}
