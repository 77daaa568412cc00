// Start-up of the real quarnel.exe, seen from outside as a user sees it:
// starts the exe and measures, from just before CreateProcessW,
//   window_s     until its main window exists,
//   line_s       until the window's log list shows "Folders monitoring
//                started successfully" (the start-up figure),
//   mirroring_s  until a file saved in the last source folder is in the target
//                (saved again every second until it is: every pipeline runs;
//                includes the program's settle delay before a copy),
//   unanswered_s the longest the window took to answer one message (WM_NULL,
//                sent every 20 ms) from its creation until the file arrived.
// Leaves the program running and prints its process id, so the caller can
// read its memory and CPU and end it.
//   bench_startup.exe <quarnel.exe> <last source folder> <target folder> <limit s>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

static const wchar_t* const kWindowClass = L"Quarnel";
static const wchar_t* const kStartedLine = L"Folders monitoring started successfully";
static const int kLogListId = 201;

static double nowSeconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / frequency.QuadPart;
}

struct WindowSearch {
    DWORD processId;
    HWND found;
};

static BOOL CALLBACK matchWindow(HWND window, LPARAM parameter) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    if (owner == search->processId && wcscmp(name, kWindowClass) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

static HWND findMainWindow(DWORD processId) {
    WindowSearch search = {processId, nullptr};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Sends WM_NULL and returns how long the window took to answer (seconds),
// or a negative figure when it did not answer within the limit.
static double answerTime(HWND window, DWORD limitMs) {
    double start = nowSeconds();
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, limitMs, &result)) return -1;
    return nowSeconds() - start;
}

static bool listShowsLine(HWND window, const wchar_t* text) {
    HWND list = GetDlgItem(window, kLogListId);
    if (!list) return false;
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_NORMAL, 1000, &count)) return false;
    for (DWORD_PTR i = 0; i < count && static_cast<LRESULT>(count) != LB_ERR; ++i) {
        DWORD_PTR length = 0;
        if (!SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_NORMAL, 1000, &length)) return false;
        if (static_cast<LRESULT>(length) == LB_ERR) continue;
        std::wstring line(length + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&line[0]));
        if (wcsstr(line.c_str(), text)) return true;
    }
    return false;
}

static bool save(const std::wstring& path, const char* content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, content, static_cast<DWORD>(strlen(content)), &written, nullptr);
    CloseHandle(file);
    return true;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        fwprintf(stderr, L"usage: bench_startup <quarnel.exe> <last source> <target> <limit s>\n");
        return 2;
    }
    std::wstring exe = argv[1];
    std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    std::wstring probe = std::wstring(argv[2]) + L"\\startup-probe.txt";
    std::wstring arrived = std::wstring(argv[3]) + L"\\startup-probe.txt";
    double limit = _wtof(argv[4]);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring commandLine = L"\"" + exe + L"\"";
    double start = nowSeconds();
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
        wprintf(L"error=cannot start %ls (%lu)\n", exe.c_str(), GetLastError());
        return 1;
    }
    double windowAt = -1, lineAt = -1, mirroredAt = -1, longest = 0, savedAt = -10;
    HWND window = nullptr;
    while (nowSeconds() - start < limit) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
            wprintf(L"error=the program ended during start-up\n");
            return 1;
        }
        if (!window) {
            window = findMainWindow(process.dwProcessId);
            if (window) windowAt = nowSeconds() - start;
        }
        if (window) {
            double answered = answerTime(window, static_cast<DWORD>(limit * 1000));
            if (answered < 0) break;
            if (answered > longest) longest = answered;
            if (lineAt < 0 && listShowsLine(window, kStartedLine)) lineAt = nowSeconds() - start;
            if (lineAt >= 0) {
                WIN32_FILE_ATTRIBUTE_DATA data;
                if (GetFileAttributesExW(arrived.c_str(), GetFileExInfoStandard, &data)) {
                    mirroredAt = nowSeconds() - start;
                    break;
                }
                // Saved again every second: the first saves may come before
                // the last folder's watch is in place.
                if (nowSeconds() - savedAt >= 1.0) {
                    savedAt = nowSeconds();
                    save(probe, "probe");
                }
            }
        }
        Sleep(20);
    }
    wprintf(L"pid=%lu window_s=%.3f line_s=%.3f mirroring_s=%.3f unanswered_s=%.3f\n",
            process.dwProcessId, windowAt, lineAt, mirroredAt, longest);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return mirroredAt >= 0 ? 0 : 1;
}
