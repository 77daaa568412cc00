/*
 * Helpers for the synchronization tests, which share the process-wide log queue, status text and
 * settings. Log lines are taken and counted by exact text, a second thread can stop a run once a
 * chosen status appears, and a folder can be held open so that it cannot be listed. Folder links
 * are made through Windows first and through Linux commands under Wine otherwise. The fixture
 * makes a source and a target folder for each test and puts the shared state back afterwards.
 */
#include "SyncTestSupport.h"

#include <algorithm>

#include "config/Exclusions.h"
#include "config/SettingKeys.h"
#include "config/Settings.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"

// Empties the queue as well, so the next call returns just what was logged since this one.
std::vector<std::wstring> takeLines() {
    std::vector<std::wstring> lines = loggedTexts();
    logQueue().clear();
    return lines;
}

// Whole lines are compared, so a line that merely contains the text is not counted.
int countOf(const std::vector<std::wstring>& lines, const std::wstring& text) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

static DWORD WINAPI stopperThread(void* parameter) {
    Stopper* stopper = static_cast<Stopper*>(parameter);
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000;) {
        std::wstring status = statusText().orEmpty();
        if (status.find(stopper->fragment) != std::wstring::npos) {
            syncRequested = false;
            stopper->triggered = true;
            return 0;
        }
        // Yields without sleeping, since a status may be shown only briefly.
        SwitchToThread();
    }
    return 0;
}

// Both members are set before the thread starts, because it reads one and writes the other.
Stopper::Stopper(const std::wstring& fragment) : fragment(fragment), triggered(false) {
    thread = CreateThread(nullptr, 0, stopperThread, this, 0, nullptr);
}

Stopper::~Stopper() { fired(); }

// Waits for the thread, up to its full minute when the fragment never shows; later calls return
// the same answer at once. The destructor relies on this, so the thread never outlives the object
// it points to.
bool Stopper::fired() {
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        thread = nullptr;
    }
    return triggered;
}

FolderLocker::FolderLocker(const std::wstring& path) {
    // Share mode 0 makes other attempts to list the folder fail while the handle is open; a
    // directory can be opened only with backup semantics.
    handle = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FolderLocker::~FolderLocker() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

static bool isFolderLink(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Wine gives no handle for a Linux process: callers poll for its effect.
static bool runLinux(std::wstring commandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, hence the string's own buffer.
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
        return false;
    }
    if (process.hProcess) {
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hProcess);
    }
    if (process.hThread) CloseHandle(process.hThread);
    return true;
}

// The Linux path of a Windows path on a Wine drive.
static std::wstring unixPath(const std::wstring& path) {
    char buffer[4096];
    typedef char*(CDECL * ToUnix)(const wchar_t*);
    ToUnix toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    // Only Wine exports this function; on Windows the empty result tells callers there is no Linux
    // path.
    if (!toUnix) return std::wstring();
    char* unix = toUnix(path.c_str());
    if (!unix) return std::wstring();
    lstrcpynA(buffer, unix, sizeof buffer);
    HeapFree(GetProcessHeap(), 0, unix);
    return widen(buffer);
}

bool makeFolderLink(const std::wstring& link, const std::wstring& target) {
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2) &&
        isFolderLink(link)) {
        return true;
    }
    std::wstring unixTarget = unixPath(target);
    size_t cut = link.rfind(L'\\');
    // The link does not exist yet, so its parent is translated and the name appended: for
    // C:\t\source\around, the path of C:\t\source, then /around.
    std::wstring unixLink = unixPath(link.substr(0, cut));
    if (unixTarget.empty() || unixLink.empty()) return false;
    unixLink += L"/" + link.substr(cut + 1);
    if (!runLinux(L"/bin/ln -s " + unixTarget + L" " + unixLink)) return false;
    return waitFor([&] { return isFolderLink(link); }, 10000);
}

void removeFolderLink(const std::wstring& link) {
    // A real folder is left alone, with its contents.
    if (!isFolderLink(link)) return;
    std::wstring unixLink = unixPath(link);
    if (!unixLink.empty() && runLinux(L"/bin/rm -f " + unixLink)) {
        waitFor([&] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; }, 10000);
    }
    if (isFolderLink(link)) RemoveDirectoryW(link.c_str());  // a Windows link
}

std::vector<std::wstring> listingOrder(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((L"\\\\?\\" + folder + L"\\*.*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    // The names include "." and ".." where the system lists them.
    do names.push_back(entry.cFileName);
    while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

SyncTrees::SyncTrees(const wchar_t* name)
    : folder(name), source(folder / L"source"), target(folder / L"target") {}

void SyncTrees::SetUp() {
    makeFolder(source);
    makeFolder(target);
    configurePipelines({source}, target);
    // A walk that finds this false writes its abort line and copies nothing.
    syncRequested = true;
}

void SyncTrees::TearDown() {
    excludedNames.clear();
    excludedExtensions.clear();
    logQueue().clear();
    applyDefaultSettings();
    initialiseStateFlags();
}
