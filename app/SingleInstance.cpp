#include "app/SingleInstance.h"

#include <cstdint>
#include <cwchar>
#include <string>

#include "app/AppTexts.h"
#include "base/ItemAccess.h"
#include "text/LetterCase.h"
#include "text/Paths.h"

static const wchar_t* const kShowWindowRequestName = L"Quarnel: show the running window";

// The claimed mutex, kept open until the process ends; set once by the UI
// thread before the window exists.
static HANDLE instanceMutex = nullptr;

static std::wstring resolvedFolder(const wchar_t* folder) {
    HANDLE handle = openToQuery(folder);
    std::wstring path;
    if (handle != INVALID_HANDLE_VALUE) {
        wchar_t buffer[4096];
        DWORD length = GetFinalPathNameByHandleW(handle, buffer, 4096, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length > 0 && length < 4096) path.assign(buffer, length);
        CloseHandle(handle);
    }
    return path.empty() ? std::wstring(folder) : path;  // the text as given when it cannot be resolved
}

String instanceName(const wchar_t* installationFolder) {
    std::wstring key = caseKey(resolvedFolder(installationFolder));
    uint64_t hash = 14695981039346656037ull;  // FNV-1a: a name of fixed length for any path
    for (wchar_t c : key) {
        hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"Local\\Quarnel-%016llx", static_cast<unsigned long long>(hash));
    return String(name);
}

bool claimInstance(const wchar_t* installationFolder) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, instanceName(installationFolder).orEmpty());
    if (!mutex) return true;  // nothing to claim with: run, as before this rule
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    instanceMutex = mutex;
    return true;
}

static String exeFolder() {
    wchar_t path[4096] = {};
    GetModuleFileNameW(nullptr, path, 4096);
    return parentFolder(String(path));
}

bool claimSingleInstance() { return claimInstance(exeFolder().orEmpty()); }

UINT showWindowRequest() { return RegisterWindowMessageW(kShowWindowRequestName); }

struct InstanceSearch {
    String name;  // instanceName of the exe's folder
    HWND found;
};

static String processFolder(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return String();
    wchar_t path[4096] = {};
    DWORD length = 4096;
    bool read = QueryFullProcessImageNameW(process, 0, path, &length) != FALSE;
    CloseHandle(process);
    return read ? parentFolder(String(path)) : String();
}

static BOOL CALLBACK matchInstanceWindow(HWND window, LPARAM parameter) {
    InstanceSearch* search = reinterpret_cast<InstanceSearch*>(parameter);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (wcscmp(className, kWindowClassName) != 0) return TRUE;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId()) return TRUE;
    String folder = processFolder(processId);
    if (folder.isEmpty() || !instanceName(folder.orEmpty()).equals(search->name)) return TRUE;
    search->found = window;
    return FALSE;
}

void showRunningInstance() {
    InstanceSearch search = {instanceName(exeFolder().orEmpty()), nullptr};
    EnumWindows(matchInstanceWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return;
    DWORD processId = 0;
    GetWindowThreadProcessId(search.found, &processId);
    AllowSetForegroundWindow(processId);  // the running one may then come to the front
    PostMessageW(search.found, showWindowRequest(), 0, 0);
}
