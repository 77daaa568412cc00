/*
 * Gives the configuration tests a window standing in for the main one, and the helpers that read
 * its log and answer message boxes. openWindow() publishes the window as mainWindow and the
 * fixture as current; the window procedure then takes posted log lines and titles when messages
 * are pumped, which logged() does before it reads the list. Boxes are answered from a second
 * thread, because a box keeps the thread that shows it inside the call until it is closed.
 * Settings and flags are globals, so they are reset before and after each case.
 */
#include "ConfigFixture.h"

#include <algorithm>

#include "config/Configuration.h"
#include "config/Exclusions.h"
#include "config/SettingKeys.h"
#include "config/Settings.h"
#include "base/Log.h"
#include "base/UiPosts.h"
#include "base/StateFlags.h"

// The fixture whose window is open; the window procedure runs on the test's
// own thread only.
static ConfigFixture* current = nullptr;

static LRESULT CALLBACK fixtureWindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kPostedLogLine) {
        // The message carries ownership of the String: it is deleted here once its text has gone
        // to the list.
        String* line = reinterpret_cast<String*>(lParam);
        addLogListLine(w, *line);
        delete line;
        return 0;
    }
    if (message == kPostedTitle) {
        applyPendingTitle(w);
        return 0;
    }
    // Only recorded here: the message goes on to DefWindowProcW, which stores the text as the
    // window's title.
    if (message == WM_SETTEXT && current && current->window == w) {
        current->titles.push_back(reinterpret_cast<const wchar_t*>(lParam));
    }
    return DefWindowProcW(w, message, wParam, lParam);
}

void resetConfigurationState() {
    initialiseStateFlags();
    applyDefaultSettings();
    excludedNames.clear();
    excludedExtensions.clear();
    initialiseLog();
}

void ConfigFixture::SetUp() {
    resetConfigurationState();
    folder = new TempFolder(L"config");
    exePath = folder->path + L"\\quarnel.exe";
    openWindow();
}

void ConfigFixture::openWindow() {
    // Destroying the window destroys its child list too, so both handles are made anew below.
    if (IsWindow(window)) DestroyWindow(window);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = fixtureWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuarnelConfigTest";
    // Fails harmlessly from the second window on, as the class stays registered for the life of
    // the process.
    RegisterClassW(&windowClass);
    window = CreateWindowExW(0, L"QuarnelConfigTest", L"config test", WS_OVERLAPPEDWINDOW, 0, 0,
                             705, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    list = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD | WS_VSCROLL | WS_HSCROLL, 0, 0, 700, 330,
                           window, reinterpret_cast<HMENU>(201), GetModuleHandleW(nullptr),
                           nullptr);
    titles.clear();
    current = this;
    mainWindow = window;
}

void ConfigFixture::TearDown() {
    // Both globals are cleared before the window and the fixture they point to go away.
    mainWindow = nullptr;
    current = nullptr;
    if (IsWindow(window)) DestroyWindow(window);
    resetConfigurationState();
    delete folder;
}

bool ConfigFixture::load() { return loadConfigurationFor(exePath.c_str()); }

std::vector<std::wstring> ConfigFixture::logged() {
    pumpMessages();
    std::vector<std::wstring> lines;
    if (!IsWindow(list)) return lines;
    int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        int length = static_cast<int>(SendMessageW(list, LB_GETTEXTLEN, i, 0));
        // A failed length query gives -1 and so an empty text. LB_GETTEXT also writes a null,
        // which falls on the string's own terminator.
        std::wstring text(static_cast<size_t>(length > 0 ? length : 0), L'\0');
        if (length > 0) SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
        // The timestamp ends at the first two blanks: "T  500 KB" gives "500 KB". Later double
        // blanks stay in the text.
        size_t blanks = text.find(L"  ");
        lines.push_back(blanks == std::wstring::npos ? text : text.substr(blanks + 2));
    }
    return lines;
}

void ConfigFixture::clearLog() { SendMessageW(list, LB_RESETCONTENT, 0, 0); }

std::vector<std::wstring> linesFrom(const std::vector<std::wstring>& all, const std::wstring& from,
                                    size_t count) {
    auto start = std::find(all.begin(), all.end(), from);
    std::vector<std::wstring> lines;
    // Gives fewer lines when the log ends early, and none when `from` is not found.
    for (auto it = start; it != all.end() && lines.size() < count; ++it) lines.push_back(*it);
    return lines;
}

bool contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct BoxSearch {
    const std::wstring* caption;  // empty: any
    HWND found;
};

// A box of this process only: other test programs show boxes of their own meanwhile.
static BOOL CALLBACK matchOwnBox(HWND window, LPARAM parameter) {
    BoxSearch* search = reinterpret_cast<BoxSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != GetCurrentProcessId()) return TRUE;
    wchar_t text[256] = {0};
    GetClassNameW(window, text, 256);
    // #32770 is the window class of dialogs, message boxes included. TRUE goes on to the next
    // window, FALSE below ends the search.
    if (std::wstring(text) != L"#32770") return TRUE;
    GetWindowTextW(window, text, 256);
    if (!search->caption->empty() && *search->caption != text) return TRUE;
    search->found = window;
    return FALSE;
}

static DWORD WINAPI answerBoxSeries(LPVOID parameter) {
    BoxSeriesAnswerer* answerer = static_cast<BoxSeriesAnswerer*>(parameter);
    DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps round to 0.
    while (!answerer->stop && GetTickCount() - start < answerer->timeoutMs) {
        BoxSearch search = {&answerer->caption, nullptr};
        EnumWindows(matchOwnBox, reinterpret_cast<LPARAM>(&search));
        HWND box = search.found;
        if (!box) {
            Sleep(20);
            continue;
        }
        wchar_t text[4096] = {0};
        // 0xFFFF is the id of the static control that holds a message box's text.
        GetDlgItemTextW(box, 0xFFFF, text, 4096);
        answerer->texts.push_back(text);
        HWND button = GetDlgItem(box, IDOK);
        if (button) {
            SendMessageW(button, BM_CLICK, 0, 0);
        } else {
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        // Waits up to 5 seconds (250 times 20 ms); a box still open would be found again and its
        // text collected twice.
        for (int i = 0; i < 250 && IsWindow(box); ++i) Sleep(20);  // gone before the next
    }
    return 0;
}

BoxSeriesAnswerer::BoxSeriesAnswerer(const wchar_t* caption, DWORD timeoutMs)
    : caption(caption), timeoutMs(timeoutMs), stop(0) {
    // Started last, since the thread reads the other members through `this`; the object must stay
    // where it is until join().
    thread = CreateThread(nullptr, 0, answerBoxSeries, this, 0, nullptr);
}

std::vector<std::wstring> BoxSeriesAnswerer::join() {
    if (thread) {
        InterlockedExchange(&stop, 1);
        // The texts are read only after the thread has ended, so they need no lock. A second call
        // finds no thread and returns the same texts.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        thread = nullptr;
    }
    return texts;
}

BoxSeriesAnswerer::~BoxSeriesAnswerer() { join(); }

std::string utf16Bytes(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

std::string utf8Bytes(const std::wstring& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, four bytes in UTF-8. A high
            // surrogate at the very end is left as it is and takes three.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
