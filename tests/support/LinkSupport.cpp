#include "support/LinkSupport.h"

#include <algorithm>

#include <windows.h>

#include "support/TestSupport.h"

bool runLinux(const std::wstring& commandLine, const std::wstring& where) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        where.c_str(), &startup, &process)) {
        return false;
    }
    // Wine gives no handle for a Linux process: the caller polls for the result.
    if (process.hProcess) {
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hProcess);
    }
    if (process.hThread) CloseHandle(process.hThread);
    return true;
}

bool isFolderLink(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

static std::wstring linuxText(std::wstring path) {
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

// The path an item resolves to; empty when it cannot be opened.
static std::wstring resolved(const std::wstring& path) {
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::wstring();
    wchar_t buffer[4096] = {0};
    DWORD length = GetFinalPathNameByHandleW(handle, buffer, 4096, 0);
    CloseHandle(handle);
    return length && length < 4096 ? std::wstring(buffer, length) : std::wstring();
}

static bool resolvesTo(const std::wstring& link, const std::wstring& target) {
    std::wstring a = resolved(link);
    return !a.empty() && CompareStringOrdinal(a.c_str(), -1, resolved(target).c_str(), -1, TRUE) == CSTR_EQUAL;
}

static LinkMade makeLink(const std::wstring& where, const std::wstring& link, const std::wstring& target,
                         bool folder) {
    std::wstring linkPath = where + L"\\" + link;
    std::wstring targetPath = where + L"\\" + target;
    DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2 /* unprivileged */;
    if (CreateSymbolicLinkW(linkPath.c_str(), targetPath.c_str(), flags) &&
        (GetFileAttributesW(linkPath.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) &&
        GetFileAttributesW(linkPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return WindowsLink;
    }
    if (!runLinux(L"/bin/ln -s \"" + linuxText(target) + L"\" \"" + link + L"\"", where)) return NoLink;
    return waitFor([&] { return resolvesTo(linkPath, targetPath); }, 10000) ? LinuxLink : NoLink;
}

LinkMade makeFolderLink(const std::wstring& where, const std::wstring& link, const std::wstring& target) {
    LinkMade made = makeLink(where, link, target, true);
    return made != NoLink && isFolderLink(where + L"\\" + link) ? made : NoLink;
}

LinkMade makeFileLink(const std::wstring& where, const std::wstring& link, const std::wstring& target) {
    return makeLink(where, link, target, false);
}

bool runShell(const std::wstring& command, const std::wstring& where) {
    std::wstring marker = L".quarnel-test-done-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(GetTickCount());
    std::wstring markerPath = where + L"\\" + marker;
    if (!runLinux(L"/bin/sh -c \"" + command + L"; touch '" + marker + L"'\"", where)) return false;
    bool done = waitFor([&] { return fileExists(markerPath); }, 10000);
    DeleteFileW(markerPath.c_str());
    return done;
}

bool linkPresent(LinkMade made, const std::wstring& where, const std::wstring& link) {
    std::wstring linkPath = where + L"\\" + link;
    if (made == WindowsLink) {
        DWORD attributes = GetFileAttributesW(linkPath.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    if (made != LinuxLink) return false;
    std::wstring answer = L".quarnel-test-link-" + std::to_wstring(GetTickCount());
    if (!runShell(L"if test -L '" + linuxText(link) + L"'; then echo yes > '" + answer + L"'; fi",
                  where)) {
        return false;
    }
    bool present = fileExists(where + L"\\" + answer);
    DeleteFileW((where + L"\\" + answer).c_str());
    return present;
}

void removeLinkForTests(LinkMade made, const std::wstring& where, const std::wstring& link) {
    std::wstring linkPath = where + L"\\" + link;
    if (made == WindowsLink && !RemoveDirectoryW(linkPath.c_str())) DeleteFileW(linkPath.c_str());
    if (made == LinuxLink) runShell(L"rm -f '" + linuxText(link) + L"'", where);
}

//--- drives

std::wstring unixPath(const std::wstring& path) {
    typedef char*(CDECL * UnixName)(const wchar_t*);
    UnixName unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return std::wstring();
    char* name = unixName(path.c_str());
    if (!name) return std::wstring();
    std::wstring linux = widen(name);
    HeapFree(GetProcessHeap(), 0, name);
    return linux;
}

static std::wstring finalPath(const std::wstring& path) {
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::wstring();
    wchar_t buffer[1024] = {};
    DWORD length = GetFinalPathNameByHandleW(handle, buffer, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

MappedDrive mapDrive(const std::wstring& path, const std::wstring& probe) {
    for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
        if (GetLogicalDrives() & (1u << (letter - L'A'))) continue;
        std::wstring drive = std::wstring(1, letter) + L":";
        if (DefineDosDeviceW(0, drive.c_str(), path.c_str())) {
            if (folderExists(drive + L"\\" + probe)) return MappedDrive{drive, L""};
            DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr);
        }
        std::wstring driveC = unixPath(L"C:\\");  // <prefix>/drive_c/
        std::wstring target = unixPath(path);
        if (driveC.empty() || target.empty()) return MappedDrive{};
        std::wstring link = driveC + L"../dosdevices/" + std::wstring(1, static_cast<wchar_t>(letter + 32)) + L":";
        if (!runLinux(L"/bin/ln -s \"" + target + L"\" \"" + link + L"\"", L"C:\\")) return MappedDrive{};
        MappedDrive mapped{drive, link};
        if (waitFor([&] { return folderExists(drive + L"\\" + probe); }, 5000)) {
            // Wine refreshes what it knows of the drives about once a second:
            // until then one call resolves the folder under C: and the next
            // under the new drive (with another volume serial). Wait for the
            // new drive to be the one it resolves to.
            waitFor([&] { return finalPath(path).compare(0, 6, L"\\\\?\\" + drive) == 0; }, 3000);
            return mapped;
        }
        runLinux(L"/bin/rm -f \"" + link + L"\"", L"C:\\");
        return MappedDrive{};
    }
    return MappedDrive{};
}

void unmapDrive(const MappedDrive& mapped) {
    if (mapped.drive.empty()) return;
    if (mapped.wineLink.empty()) {
        DefineDosDeviceW(DDD_REMOVE_DEFINITION, mapped.drive.c_str(), nullptr);
    } else {
        runLinux(L"/bin/rm -f \"" + mapped.wineLink + L"\"", L"C:\\");
        waitFor([&] { return !folderExists(mapped.drive + L"\\"); }, 5000);
    }
}
