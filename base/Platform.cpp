#include "base/Platform.h"

#include <windows.h>

bool runningUnderWine() {
    // Asked of ntdll each time (a lookup in a loaded module's exports).
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
