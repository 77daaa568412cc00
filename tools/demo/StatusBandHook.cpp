// demo_status_hook.dll: the demo runner's eyes on quarnel.exe's status band.
//
// The status band (each copy, deletion and rename, the synchronization's
// lines) is painted with DrawTextW, not held in a control that another
// process could read. The runner installs this DLL's message hook on the
// program's window thread; Windows (and Wine) then load the DLL into the
// program and call the hook there. Its first call points the program's
// import of DrawTextW at drawTextAndTell, which hands each new text to the
// runner's sink window and then draws it as before. The program itself is
// not changed: the demo watches it paint.
#include <windows.h>

#include <cstring>
#include <string>

#include "DemoSink.h"

namespace {

using DrawTextFunction = int(WINAPI*)(HDC, LPCWSTR, int, LPRECT, UINT);

// Both touched only on the program's window thread: the hook runs there,
// and it is the only thread that paints.
DrawTextFunction realDrawText = nullptr;
std::wstring lastText;

// A repaint draws the same line again: only a new text is passed on.
void tellSink(const wchar_t* text, int count) {
    std::wstring line = count < 0 ? std::wstring(text) : std::wstring(text, static_cast<size_t>(count));
    if (line.empty() || line == lastText) return;
    lastText = line;
    HWND sink = FindWindowW(kStatusSinkClass, nullptr);
    if (!sink) return;
    COPYDATASTRUCT data = {kStatusTextTag, static_cast<DWORD>(line.size() * sizeof(wchar_t)),
                           const_cast<wchar_t*>(line.data())};
    DWORD_PTR answer = 0;
    // Bounded, so that a runner that stopped answering never holds the program's painting.
    SendMessageTimeoutW(sink, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                        500, &answer);
}

int WINAPI drawTextAndTell(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    if (text) tellSink(text, count);
    return realDrawText(dc, text, count, rect, format);
}

// Points `module`'s import of dllName!functionName at `replacement`;
// returns the address it held, or null when the module has no such import.
void* replaceImport(HMODULE module, const char* dllName, const char* functionName, void* replacement) {
    BYTE* base = reinterpret_cast<BYTE*>(module);
    auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto headers = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    auto library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (; library->Name; ++library) {
        if (lstrcmpiA(reinterpret_cast<char*>(base + library->Name), dllName) != 0) continue;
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

void watchStatusBand() {
    // Kept loaded after the runner unhooks: the patched import points here.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&watchStatusBand), &self);
    FARPROC drawText = GetProcAddress(GetModuleHandleW(L"user32.dll"), "DrawTextW");
    realDrawText = reinterpret_cast<DrawTextFunction>(reinterpret_cast<void*>(drawText));
    if (!realDrawText) return;
    void* imported = replaceImport(GetModuleHandleW(nullptr), "user32.dll", "DrawTextW",
                                   reinterpret_cast<void*>(&drawTextAndTell));
    if (imported) realDrawText = reinterpret_cast<DrawTextFunction>(imported);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK statusBandHook(int code, WPARAM wParam, LPARAM lParam) {
    static bool watching = false;  // the program's window thread only
    if (!watching) {
        watching = true;
        watchStatusBand();
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
