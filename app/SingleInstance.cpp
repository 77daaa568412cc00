#include "app/SingleInstance.h"

#include <cstdint>
#include <cwchar>
#include <string>

#include "app/AppTexts.h"
#include "base/Platform.h"
#include "config/FolderOverlap.h"
#include "text/LetterCase.h"
#include "text/Paths.h"
#include "text/Text.h"

static const wchar_t* const kShowWindowRequestName = L"Quarnel: show the running window";

// Names tried in turn, the first one and then "-1", "-2", "-3", should
// installations in other folders hold the ones before.
static const int kNamesTried = 4;
// A record is filled right after it is made; a start finding one unfilled
// waits this long for the start that made it.
static const DWORD kRecordWaitMs = 2000;

// The process of the running instance a claim gave way to (0: none). UI
// thread, before the window exists.
static DWORD runningInstance = 0;

// What the name is made from.
static std::wstring identityKey(const wchar_t* folder) {
    FileIdentity identity = folderIdentity(folder);
    if (!identity.known) return caseKey(std::wstring(folder));
    wchar_t key[64];
    unsigned long long index = identity.index;
    if (runningUnderWine()) {
        swprintf(key, 64, L"index %016llx", index);
    } else {
        swprintf(key, 64, L"volume %08x index %016llx", identity.volume, index);
    }
    return key;
}

String instanceName(const wchar_t* installationFolder) {
    std::wstring key = identityKey(installationFolder);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a: a name of fixed length for any key
    for (wchar_t c : key) {
        hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"Local\\Quarnel-%016llx", static_cast<unsigned long long>(hash));
    return String(name);
}

// One folder, as this process sees both paths: the same identity and, under
// Wine, where two file systems may give one index, the same resolved path.
static bool sameFolder(const wchar_t* a, const wchar_t* b) {
    FileIdentity one = folderIdentity(a);
    FileIdentity other = folderIdentity(b);
    if (!one.known || !other.known) return caseKey(std::wstring(a)) == caseKey(std::wstring(b));
    if (one.volume != other.volume || one.index != other.index) return false;
    return !runningUnderWine() || caseKey(resolvedFolderPath(a)) == caseKey(resolvedFolderPath(b));
}

enum Claim { Claimed, HeldByThisInstallation, HeldByAnother };

static void fillRecord(InstanceRecord& record, const wchar_t* folder) {
    wcsncpy(record.folder, folder, kInstanceFolderCharacters);
    record.folder[kInstanceFolderCharacters] = 0;
    record.processId = GetCurrentProcessId();
    InterlockedExchange(&record.filled, 1);
}

static Claim claimName(const String& name, const wchar_t* folder) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(InstanceRecord),
                                        name.orEmpty());
    if (!mapping) return Claimed;  // nothing to claim with: run, as before this rule
    bool held = GetLastError() == ERROR_ALREADY_EXISTS;
    InstanceRecord* record =
        static_cast<InstanceRecord*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(InstanceRecord)));
    if (!record) {
        CloseHandle(mapping);
        return held ? HeldByThisInstallation : Claimed;
    }
    if (!held) {
        fillRecord(*record, folder);
        return Claimed;  // the record stays mapped until the process ends
    }
    for (DWORD waited = 0; !InterlockedCompareExchange(&record->filled, 0, 0) && waited < kRecordWaitMs;
         waited += 10) {
        Sleep(10);
    }
    // A record never filled: its maker is starting still, or hangs; either way this folder's.
    Claim claim = HeldByThisInstallation;
    if (InterlockedCompareExchange(&record->filled, 0, 0)) {
        record->folder[kInstanceFolderCharacters] = 0;
        if (sameFolder(record->folder, folder)) {
            runningInstance = record->processId;
        } else {
            claim = HeldByAnother;
        }
    }
    UnmapViewOfFile(record);
    CloseHandle(mapping);
    return claim;
}

bool claimInstance(const wchar_t* installationFolder) {
    String name = instanceName(installationFolder);
    for (int tried = 0; tried < kNamesTried; ++tried) {
        String next = name;
        if (tried > 0) next.append(joinTexts({L"-", intToText(tried).orEmpty()}));
        Claim claim = claimName(next, installationFolder);
        if (claim == Claimed) return true;
        if (claim == HeldByThisInstallation) return false;
    }
    return true;  // every name held by other installations: run beside them
}

static String exeFolder() {
    wchar_t path[4096] = {};
    GetModuleFileNameW(nullptr, path, 4096);
    String folder = parentFolder(String(path));
    // Q:\quarnel.exe: the root of Q:, not Q:'s current folder.
    if (folder.length() == 2 && folder.charAt(1) == L':') folder.append(L"\\");
    return folder;
}

bool claimSingleInstance() { return claimInstance(exeFolder().orEmpty()); }

UINT showWindowRequest() { return RegisterWindowMessageW(kShowWindowRequestName); }

struct InstanceSearch {
    DWORD processId;
    HWND found;
};

static BOOL CALLBACK matchInstanceWindow(HWND window, LPARAM parameter) {
    InstanceSearch* search = reinterpret_cast<InstanceSearch*>(parameter);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (wcscmp(className, kWindowClassName) != 0) return TRUE;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId != search->processId) return TRUE;
    search->found = window;
    return FALSE;
}

void showRunningInstance() {
    if (runningInstance == 0) return;
    InstanceSearch search = {runningInstance, nullptr};
    EnumWindows(matchInstanceWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return;
    AllowSetForegroundWindow(runningInstance);  // the running one may then come to the front
    PostMessageW(search.found, showWindowRequest(), 0, 0);
}
