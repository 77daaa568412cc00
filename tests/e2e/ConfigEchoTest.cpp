// The real quarnel.exe started from a folder of its own with a config.ini
// beside it: its log list echoes every setting with its label, in order, and
// with log=yes the lines reach log.txt beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "config/ConfigTexts.h"
#include "shell/MainWindow.h"
#include "shell/MenuTexts.h"
#include "shell/ShellTexts.h"
#include "shell/TrayMenu.h"
#include "support/TestSupport.h"

namespace {

using Lines = std::vector<std::wstring>;

struct FindRequest {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK matchProcessWindow(HWND window, LPARAM parameter) {
    FindRequest* request = reinterpret_cast<FindRequest*>(parameter);
    wchar_t className[64] = {0};
    GetClassNameW(window, className, 64);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == request->processId && std::wstring(className) == kWindowClassName) {
        request->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND mainWindowOf(DWORD processId) {
    FindRequest request = {processId, nullptr};
    EnumWindows(matchProcessWindow, reinterpret_cast<LPARAM>(&request));
    return request.found;
}

// The log list's lines, read from outside, without their timestamps.
Lines logListOf(HWND window) {
    Lines lines;
    HWND list = GetDlgItem(window, kLogListId);
    int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        int length = static_cast<int>(SendMessageW(list, LB_GETTEXTLEN, i, 0));
        if (length < 0) continue;
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
        text.resize(static_cast<size_t>(length));
        size_t blanks = text.find(L"  ");
        lines.push_back(blanks == std::wstring::npos ? text : text.substr(blanks + 2));
    }
    return lines;
}

bool holds(const Lines& lines, const std::wstring& line) {
    for (const std::wstring& l : lines) {
        if (l == line) return true;
    }
    return false;
}

Lines from(const Lines& lines, const std::wstring& first, size_t count) {
    Lines out;
    bool copying = false;
    for (const std::wstring& l : lines) {
        copying = copying || l == first;
        if (copying && out.size() < count) out.push_back(l);
    }
    return out;
}

// Ends the program as a user does: "Close Program", then OK in its box. The
// command needs no menu (the window handles it itself); terminating is only
// the clean-up after a failure, so that no program outlives the test.
void closeProgram(HWND window, const PROCESS_INFORMATION& process) {
    if (window) {
        BoxAnswerer answer(kConfirmCaption, IDOK, 20000);
        PostMessageW(window, WM_COMMAND, CmdClose, 0);
        answer.join();
        EXPECT_EQ(kConfirmClose, answer.text);
    }
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "quarnel.exe did not end after Close Program";
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10000);
    }
}

// startup=no removes a Run-key value "Quarnel"; the one found before is put back.
struct RunValueKeeper {
    bool found = false;
    std::wstring data;
    RunValueKeeper() {
        wchar_t buffer[4096] = {0};
        DWORD bytes = sizeof buffer - sizeof(wchar_t);
        found = RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, RRF_RT_REG_SZ, nullptr,
                             buffer, &bytes) == ERROR_SUCCESS;
        data = buffer;
    }
    ~RunValueKeeper() {
        if (!found) return;
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, REG_SZ, data.c_str(),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
};

TEST(ConfigEcho, TheStartedProgramEchoesItsConfiguration) {
    RunValueKeeper runValue;
    TempFolder folder(L"e2e-config");
    std::wstring exe = folder / L"quarnel.exe";
    ASSERT_TRUE(CopyFileW(quarnelExePath().c_str(), exe.c_str(), FALSE));
    makeFolder(folder / L"src");
    makeFolder(folder / L"dst");
    writeUtf16File(folder / L"config.ini",
                   L"source=" + (folder / L"src") + L";\r\ndest=" + (folder / L"dst") +
                       L"\r\nlog=yes\r\ninfo=no\r\nstartup=no\r\ndummy=no\r\ndellog=512\r\n"
                       L"keepdirname=no\r\nsync=no\r\nsyncdel=yes\r\nexclude=no\r\n");

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring commandLine = L"\"" + exe + L"\"";
    ASSERT_TRUE(CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               folder.path.c_str(), &startup, &process));

    HWND window = nullptr;
    waitFor([&] { return (window = mainWindowOf(process.dwProcessId)) != nullptr; }, 30000);
    ASSERT_NE(nullptr, window) << "no window of class Quarnel";
    Lines lines;
    waitFor([&] { return holds(lines = logListOf(window), kMonitoringStarted); }, 30000);

    EXPECT_EQ((Lines{kOpeningConfig, folder / L"config.ini", kConfigurationHeader}),
              from(lines, kOpeningConfig, 3));
    Lines expected = {kLabelSource, folder / L"src",
                      kLabelDest, folder / L"dst",
                      kLabelLog, L"yes",
                      kLabelDummy, L"no",
                      kLabelKeepdirname, L"no",
                      kLabelSync, L"no",
                      kLabelSyncdel, L"yes",
                      kLabelExclude, L"no",
                      kLabelInfo, L"no",
                      kLabelDellog, L"512 KB",
                      kLabelStartup, L"no",
                      kLookingForTarget, kTargetReady};
    EXPECT_EQ(expected, from(lines, kLabelSource, expected.size()));

    // The writer's first pass runs at once: the lines after the log setting.
    bool written = waitFor([&] {
        return readUtf16File(folder / L"log.txt").find(std::wstring(L"  ") + kLabelDummy) !=
               std::wstring::npos;
    }, 30000);
    EXPECT_TRUE(written);
    std::wstring logText = readUtf16File(folder / L"log.txt");
    EXPECT_EQ(0u, logText.find(L"\r\n"));
    EXPECT_EQ(std::wstring::npos, logText.find(kLabelLog));

    closeProgram(window, process);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace
