#include "base/Platform.h"

#include <windows.h>

bool runningUnderWine() {
    // Asked of ntdll each time (a lookup in a loaded module's exports).
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine's kernel32 export; the text it returns is the caller's, on the process heap.
typedef char*(CDECL* LinuxPathOf)(const wchar_t* path);

bool wineLinuxPath(const wchar_t* path, std::string& linuxPath) {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (!kernel32) return false;
    LinuxPathOf linuxPathOf = reinterpret_cast<LinuxPathOf>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")));
    if (!linuxPathOf) return false;
    char* name = linuxPathOf(path);
    if (!name) return false;
    linuxPath = name;
    HeapFree(GetProcessHeap(), 0, name);
    return !linuxPath.empty();
}
