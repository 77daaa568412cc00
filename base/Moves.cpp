#include "base/Moves.h"

#include <cwchar>

#include <windows.h>

#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/PutAside.h"
#include "base/StateFlags.h"
#include "base/TargetGuard.h"
#include "text/Paths.h"
#include "text/Text.h"

static const int kAttempts = 3;
static const DWORD kMoveRetryMs = 200;

//--- a new letter case

// Two paths that name the same item but for letter case.
static bool onlyCaseDiffers(const wchar_t* oldPath, const wchar_t* newPath) {
    return wcscmp(oldPath, newPath) != 0 && pathKey(oldPath) == pathKey(newPath);
}

// True when the item's directory entry carries exactly the name of `path`.
static bool listedUnderExactName(const String& longForm, const String& path) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(longForm.orEmpty(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    String name = fileName(path);
    return wcscmp(entry.cFileName, name.orEmpty()) == 0;
}

// Under Wine MoveFileW reports success and renames nothing, so the item goes
// through a temporary name beside it, and the result is checked.
static bool renameCaseOnly(const String& longOld, const String& longNew, const wchar_t* newPath) {
    String temporary(longOld);
    temporary.append(L".quarnel-case-");
    temporary.append(uintToText(GetCurrentThreadId()));
    if (!MoveFileExW(longOld.orEmpty(), temporary.orEmpty(), 0)) return false;
    if (!MoveFileExW(temporary.orEmpty(), longNew.orEmpty(), 0)) {
        MoveFileExW(temporary.orEmpty(), longOld.orEmpty(), 0);
        return false;
    }
    return listedUnderExactName(longNew, String(newPath));
}

//--- moves

static bool isFileAttributes(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An existing file at the new path, to be replaced as a copy over it would
// be: only a file that is what its name says (no link), put aside first when
// that is set, and a read-only or hidden one all the same. False when it must
// not be replaced.
static bool clearTheWay(const String& newPath, const String& longNew, DWORD existing, String& where) {
    if (!replaceableInPlace(newPath, longNew, existing)) return false;
    String failure;
    if (!makeRoomFor(newPath, where, failure)) {
        if (!failure.isEmpty()) logLine(failure, LogError);
        return false;
    }
    const DWORD refusing = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (where.isEmpty() && (existing & refusing)) SetFileAttributesW(longNew.orEmpty(), existing & ~refusing);
    return true;
}

bool moveWithRetry(const wchar_t* oldPath, const wchar_t* newPath) {
    String longOld;
    String longNew;
    if (!toLongPath(oldPath, longOld) || !toLongPath(newPath, longNew)) return false;
    if (linkOnTheWay(String(oldPath)) || linkOnTheWay(String(newPath))) return false;
    bool caseOnly = onlyCaseDiffers(oldPath, newPath);
    // A file renamed onto an existing file replaces it (an editor's "write a
    // temporary file, rename it over the original"); a folder never does.
    bool file = isFileAttributes(GetFileAttributesW(longOld.orEmpty()));
    DWORD flags = file ? MOVEFILE_REPLACE_EXISTING : 0;
    DWORD existing = GetFileAttributesW(longNew.orEmpty());
    String where;
    if (file && !caseOnly && isFileAttributes(existing) && !clearTheWay(String(newPath), longNew, existing, where)) {
        return false;
    }
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        bool moved = caseOnly ? renameCaseOnly(longOld, longNew, newPath)
                              : MoveFileExW(longOld.orEmpty(), longNew.orEmpty(), flags) != FALSE;
        if (moved) return true;
        // Shutdown shortens the pause, not the attempts.
        if (attempt < kAttempts) waitForExit(kMoveRetryMs);
    }
    // The old version goes back where it was: the target stays as it was.
    if (!where.isEmpty() && !attributesExist(newPath)) putBack(where, String(newPath));
    return false;
}
