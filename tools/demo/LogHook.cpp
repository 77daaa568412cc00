// demo_log_hook.dll: the demo runner's eyes inside quarnel.exe.
//
// The runner reads the log list from outside, but a reader from outside
// falls behind in a burst of lines, and the list cuts itself back after 300;
// the status band (each copy, deletion and rename, the synchronization's
// lines) is painted, not held in a control at all. So the runner installs
// this DLL's message hook on the program's main thread; Windows (and Wine)
// load the DLL into the program and call the hook there. Its first call
// points three of the program's imports at functions of its own, which hand
// the runner each line added to the log list (SendMessageW and
// SendDlgItemMessageW with LB_ADDSTRING) and each new text of the status band
// (DrawTextW), then do what was asked as before. The program is not changed:
// the demo watches it log.
#include <windows.h>

#include <cstring>
#include <string>

#include "DemoSink.h"

namespace {

using SendMessageFunction = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
using SendDlgItemMessageFunction = LRESULT(WINAPI*)(HWND, int, UINT, WPARAM, LPARAM);
using DrawTextFunction = int(WINAPI*)(HDC, LPCWSTR, int, LPRECT, UINT);

// Set once on the program's main thread, before the imports point here.
SendMessageFunction realSendMessage = nullptr;
SendDlgItemMessageFunction realSendDlgItemMessage = nullptr;
DrawTextFunction realDrawText = nullptr;

// The status band's last text: the painting (main) thread only.
std::wstring lastStatus;

void tell(ULONG_PTR tag, const void* data, size_t bytes) {
    HWND sink = FindWindowW(kSinkClass, nullptr);
    if (!sink) return;
    COPYDATASTRUCT copy = {tag, static_cast<DWORD>(bytes), const_cast<void*>(data)};
    DWORD_PTR answer = 0;
    // Bounded, so that a runner that stopped answering never holds the program up.
    SendMessageTimeoutW(sink, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, 500, &answer);
}

void tellLine(ULONG_PTR tag, const std::wstring& line) { tell(tag, line.data(), line.size() * sizeof(wchar_t)); }

bool isLogList(HWND window) { return window && GetDlgCtrlID(window) == kLogListId; }

LRESULT WINAPI sendMessageAndTell(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LB_ADDSTRING && lParam && isLogList(window)) {
        tellLine(kListLineTag, reinterpret_cast<const wchar_t*>(lParam));
    }
    return realSendMessage(window, message, wParam, lParam);
}

LRESULT WINAPI sendDlgItemMessageAndTell(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LB_ADDSTRING && lParam && id == kLogListId) {
        tellLine(kListLineTag, reinterpret_cast<const wchar_t*>(lParam));
    }
    return realSendDlgItemMessage(dialog, id, message, wParam, lParam);
}

// A repaint draws the same text again: only a new one is passed on.
int WINAPI drawTextAndTell(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    if (text) {
        std::wstring status = count < 0 ? std::wstring(text) : std::wstring(text, static_cast<size_t>(count));
        if (!status.empty() && status != lastStatus) {
            lastStatus = status;
            tellLine(kStatusLineTag, status);
        }
    }
    return realDrawText(dc, text, count, rect, format);
}

// Points `module`'s import of user32.dll!functionName at `replacement`;
// returns the address it held, or null when the module has no such import.
void* replaceImport(HMODULE module, const char* functionName, void* replacement) {
    BYTE* base = reinterpret_cast<BYTE*>(module);
    auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto headers = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    auto library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (; library->Name; ++library) {
        if (lstrcmpiA(reinterpret_cast<char*>(base + library->Name), "user32.dll") != 0) continue;
        if (library->OriginalFirstThunk == 0) return nullptr;  // no name table left to read
        auto names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto entry = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(entry->Name), functionName) != 0) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection)) {
                return nullptr;
            }
            void* original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return original;
        }
    }
    return nullptr;
}

// (Through void*: FARPROC and the functions' own types do not convert.)
template <typename Function>
Function user32Function(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

template <typename Function>
void watchImport(Function& real, const char* name, Function replacement) {
    real = user32Function<Function>(name);
    if (!real) return;
    void* imported = replaceImport(GetModuleHandleW(nullptr), name, reinterpret_cast<void*>(replacement));
    if (imported) real = reinterpret_cast<Function>(imported);
}

BOOL CALLBACK countLogList(HWND window, LPARAM count) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    HWND list = owner == GetCurrentProcessId() ? GetDlgItem(window, kLogListId) : nullptr;
    if (!list) return TRUE;
    LRESULT lines = SendMessageW(list, LB_GETCOUNT, 0, 0);
    *reinterpret_cast<DWORD*>(count) = lines > 0 ? static_cast<DWORD>(lines) : 0;
    return FALSE;
}

void watchTheLog() {
    // Kept loaded after the runner unhooks: the replaced imports point here.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&watchTheLog), &self);
    watchImport(realSendMessage, "SendMessageW", &sendMessageAndTell);
    watchImport(realSendDlgItemMessage, "SendDlgItemMessageW", &sendDlgItemMessageAndTell);
    watchImport(realDrawText, "DrawTextW", &drawTextAndTell);
    // On this thread, which alone adds to the list: no line comes between the
    // count and the notice.
    DWORD count = 0;
    EnumThreadWindows(GetCurrentThreadId(), countLogList, reinterpret_cast<LPARAM>(&count));
    tell(kHookReadyTag, &count, sizeof count);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK logHook(int code, WPARAM wParam, LPARAM lParam) {
    static bool watching = false;  // the program's main thread only
    if (!watching) {
        watching = true;
        watchTheLog();
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
