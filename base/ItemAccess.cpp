/*
 * Opens handles on files and folders through one CreateFileW wrapper and answers questions about
 * paths. The openers use the path exactly as given and leave closing the handle to the caller. The
 * probes first convert the path with toLongPath, take a failed conversion as their negative
 * result, and close what they opened before returning. Nothing is remembered between calls, so an
 * answer holds only for the moment it was taken.
 */
#include "base/ItemAccess.h"

#include <vector>

#include "text/Paths.h"

// Deletion sharing covers renaming too: without FILE_SHARE_DELETE, other programs could do neither
// while the handle is open.
static const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The one CreateFileW of the program.
static HANDLE openHandle(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

HANDLE openItem(const wchar_t* path, DWORD access, DWORD flags) {
    return openHandle(path, access, kShareAll, OPEN_EXISTING, flags);
}

HANDLE openToQuery(const wchar_t* path) {
    return openItem(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
}

bool finalPathOf(HANDLE handle, std::wstring& path) {
    std::vector<wchar_t> name(MAX_PATH + 1);
    DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // A buffer too small returns the size needed with the terminator, a success the length without
    // it. A 300-character path first returns 301 against 261, the buffer grows to 302, and the
    // second call returns 300.
    if (length >= name.size()) {  // the room it needs
        name.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    // Checked again because a rename between the two calls can make the path longer still.
    if (length == 0 || length >= name.size()) return false;
    path.assign(name.data(), length);
    return true;
}

HANDLE createUnshared(const wchar_t* path, DWORD access, DWORD disposition, DWORD flags) {
    return openHandle(path, access, 0, disposition, flags);
}

HANDLE openFile(const wchar_t* path, DWORD access, DWORD shareMode, bool create) {
    HANDLE file = openHandle(path, access, shareMode, create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

//--- probes

int probePath(const wchar_t* path) {
    String longForm;
    if (!toLongPath(path, longForm)) return PathMissing;
    // Not shared for writing: an item another program writes refusing to
    // share it for reading is missing to the probe.
    HANDLE handle = openHandle(longForm.orEmpty(), FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return PathMissing;
    CloseHandle(handle);
    // Unreadable attributes have every bit set, the directory bit included.
    DWORD attributes = GetFileAttributesW(longForm.orEmpty());
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathFolder : PathFile;
}

bool attributesExist(const wchar_t* path) {
    String longForm;
    return toLongPath(path, longForm) && GetFileAttributesW(longForm.orEmpty()) != INVALID_FILE_ATTRIBUTES;
}

bool itemAbsent(const wchar_t* path) {
    String longForm;
    // A folder named with its trailing backslash is the folder.
    if (!toLongPath(withoutTrailingBackslashKeepingRoot(String(path)).orEmpty(), longForm)) return false;
    if (GetFileAttributesW(longForm.orEmpty()) != INVALID_FILE_ATTRIBUTES) return false;
    // Read straight after the failed call, before another one can replace the code.
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool pathExists(const wchar_t* path) {
    String longForm;
    if (!toLongPath(path, longForm)) return false;
    WIN32_FIND_DATAW entry;
    // Reads the entry in the parent folder without opening the item, so one held without sharing
    // is still found.
    HANDLE search = FindFirstFileW(longForm.orEmpty(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

int64_t fileSize(const wchar_t* path) {
    String longForm;
    if (!toLongPath(path, longForm)) return -1;
    // Write sharing is not granted, so a file another program has open for writing gives -1.
    HANDLE file = openHandle(longForm.orEmpty(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    // A low word with every bit set is also a valid size; only the error code
    // tells a failure.
    bool failed = low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR;
    CloseHandle(file);
    if (failed) return -1;
    // Widened before the shift, as shifting 32 bits by 32 is undefined; high 1 and low 5 give
    // 4294967301.
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

bool isLocked(const wchar_t* path) {
    if (!attributesExist(path)) return false;  // a missing file is not locked
    // The open below lacks FILE_FLAG_BACKUP_SEMANTICS, so it would fail for a folder and make it
    // look locked.
    if (probePath(path) == PathFolder) return false;
    String longForm;
    // The result needs no check: attributesExist has already converted this path.
    toLongPath(path, longForm);
    HANDLE file = openHandle(longForm.orEmpty(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) return true;
    CloseHandle(file);
    return false;
}
