// The archive of old versions.
//
// How an item gets there: its path below the target folder names the folder
// it goes to below today's day folder; those folders are made on the first
// need (a name taken there by a file gets a suffix) and remembered, so that
// archiving a file costs one rename. The rename never replaces anything: a
// name already taken makes it fail, and the next suffix is tried (which also
// keeps two threads archiving at once from taking the same name). A folder
// whose name is already a folder of the day merges into it item by item.
// Between volumes the rename is refused (ERROR_NOT_SAME_DEVICE): the item is
// copied, then deleted with every check of the file operations' own delete.
// The file operations below reach the archive only through what setArchive
// hands them (PutAside.h).
//
// Links: a folder link is moved as a link (a rename moves the link itself and
// never what it points to), and never walked or copied.
#include "base/Archive.h"

#include <cwchar>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/BaseTexts.h"
#include "base/Deletion.h"
#include "base/FolderListing.h"
#include "base/Log.h"
#include "base/PutAside.h"
#include "base/StateFlags.h"
#include "text/LetterCase.h"
#include "text/Paths.h"
#include "text/Text.h"
#include "text/TextSearch.h"

static const int kMaxSuffix = 10000;
static const DWORD kDateLookMs = 60000;
static const uint64_t kUnitsPerDay = 864000000000ull;  // FILETIME units

typedef std::vector<String> Components;

// Set once at start-up (setArchive), before any worker starts; only read afterwards.
static String archiveBase;       // the archive folder, plain, ending with a backslash
static String archiveBaseLong;   // its long form
static String archiveName;       // its last component
static String targetBase;        // the target folder, plain
static int32_t keptDays = 0;

// The archive folders known to exist: a day folder and a path below it (upper
// case) -> the folder's long form. Used by every thread that deletes or
// replaces in the target; guarded by knownGuard.
static std::mutex knownGuard;
static std::unordered_map<std::wstring, String> knownFolders;
static std::wstring knownDay;

//--- paths as components

// The non-empty components of a plain path (a doubled backslash adds none).
static Components componentsOf(const wchar_t* path) {
    Components parts;
    const wchar_t* start = path;
    for (const wchar_t* c = path;; ++c) {
        if (*c == L'\\' || *c == 0) {
            if (c > start) parts.push_back(String(start, static_cast<uint32_t>(c - start)));
            if (*c == 0) break;
            start = c + 1;
        }
    }
    return parts;
}

static bool sameName(const String& a, const String& b) {
    return a.length() == b.length() && caseKey(a) == caseKey(b);
}

static String below(const String& folderLong, const String& name) {
    return joinTexts({folderLong.orEmpty(), L"\\", name.orEmpty()});
}

//--- set-up and the tests that the file operations ask

void setArchive(const wchar_t* archiveFolder, const wchar_t* targetFolder, int32_t keepDays) {
    // One backslash at the end, however many it was given (a \\?\ form takes no doubled one).
    String folder = withoutTrailingBackslashKeepingRoot(String(archiveFolder));
    archiveBase = folder.isEmpty() ? String() : withBackslash(folder);
    // Without the base's backslash: names are appended after one.
    archiveBaseLong = archiveBase.isEmpty() ? String() : withoutTrailingBackslash(longPath(archiveBase.orEmpty()));
    Components parts = componentsOf(archiveBase.orEmpty());
    archiveName = parts.empty() ? String() : parts.back();
    targetBase = String(targetFolder);
    keptDays = keepDays;
    {
        std::lock_guard<std::mutex> hold(knownGuard);
        knownFolders.clear();
        knownDay.clear();
    }
    handPutAside(PutAsideHooks{archivesItem, moveToArchive, restoreFromArchive});
}

bool archiveOn() { return !archiveBase.isEmpty() && !archiveBaseLong.equals(kErrorText); }

// How deep the item lies below the target folder (-1: outside, or no target folder).
static int depthInTarget(const String& item) {
    return targetBase.isEmpty() ? -1 : depthInFolder(item.orEmpty(), targetBase.orEmpty());
}

bool archivesItem(const String& item) {
    if (!archiveOn() || depthInTarget(item) <= 0) return false;
    return !isAtOrBelow(item, archiveBase);
}

bool isArchiveEntry(const String& folder, const wchar_t* name) {
    if (!archiveOn() || archiveName.isEmpty() || !sameName(String(name), archiveName)) return false;
    return depthInFolder(archiveBase.orEmpty(), folder.orEmpty()) == 1;
}

//--- names

String dayFolderName(const SYSTEMTIME& day) {
    wchar_t text[16];
    swprintf(text, 16, L"%04u-%02u-%02u", day.wYear, day.wMonth, day.wDay);
    return String(text);
}

static bool digitsAt(const wchar_t* text, int from, int count, WORD& value) {
    value = 0;
    for (int i = from; i < from + count; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        value = static_cast<WORD>(value * 10 + (text[i] - L'0'));
    }
    return true;
}

static bool dayNumber(const SYSTEMTIME& day, uint64_t& number) {
    SYSTEMTIME midnight = {};
    midnight.wYear = day.wYear;
    midnight.wMonth = day.wMonth;
    midnight.wDay = day.wDay;
    FILETIME time;
    if (!SystemTimeToFileTime(&midnight, &time)) return false;
    number = ((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / kUnitsPerDay;
    return true;
}

bool dayOfFolderName(const wchar_t* name, SYSTEMTIME& day) {
    day = SYSTEMTIME();
    if (!name || wcslen(name) != 10 || name[4] != L'-' || name[7] != L'-') return false;
    uint64_t number = 0;
    return digitsAt(name, 0, 4, day.wYear) && digitsAt(name, 5, 2, day.wMonth) &&
           digitsAt(name, 8, 2, day.wDay) && dayNumber(day, number);
}

// The n-th name for an item: the name itself, then "a (2).txt", "a (3).txt";
// a folder, and a name whose only dot is its first character, without an
// extension.
static String nthName(const String& name, int n, bool isFolder) {
    if (n == 1) return name;
    String number = joinTexts({L" (", intToText(n).orEmpty(), L")"});
    const wchar_t* text = name.orEmpty();
    const wchar_t* dot = isFolder ? nullptr : wcsrchr(text, L'.');
    if (!dot || dot == text) return joinTexts({text, number.orEmpty()});
    String stem(text, static_cast<uint32_t>(dot - text));
    return joinTexts({stem.orEmpty(), number.orEmpty(), dot});
}

//--- the folders of the day

static bool isFolderAt(const String& longForm) {
    DWORD attributes = GetFileAttributesW(longForm.orEmpty());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder `name` in `parentLong`, made unless there; a name taken by a file
// gets the next suffix. False with the error and the path tried.
static bool ensureChild(const String& parentLong, const String& name, String& childLong, DWORD& error) {
    for (int n = 1; n < kMaxSuffix; ++n) {
        childLong = below(parentLong, nthName(name, n, true));
        if (CreateDirectoryW(childLong.orEmpty(), nullptr)) return true;
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) return false;
        if (isFolderAt(childLong)) return true;
    }
    return false;
}

static void forgetKnownFolders() {
    std::lock_guard<std::mutex> hold(knownGuard);
    knownFolders.clear();
}

// The archive folder, made again when it was removed (its parent must be there).
static bool archiveFolderThere(DWORD& error) {
    if (isFolderAt(joinTexts({archiveBaseLong.orEmpty(), L"\\"}))) return true;
    if (CreateDirectoryW(archiveBaseLong.orEmpty(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    error = GetLastError();
    return false;
}

// The folder of the day that takes items whose folder below the target is
// `folders`; made on the first need, level by level.
static bool dayFolderFor(const String& day, const Components& folders, String& folderLong, DWORD& error,
                         String& tried) {
    std::vector<std::wstring> keys(1, caseKey(day.orEmpty(), day.length()));
    for (const String& name : folders) keys.push_back(keys.back() + L"\\" + caseKey(name.orEmpty(), name.length()));
    {
        std::lock_guard<std::mutex> hold(knownGuard);
        if (knownDay != keys[0]) {
            knownFolders.clear();
            knownDay = keys[0];
        }
        auto found = knownFolders.find(keys.back());
        if (found != knownFolders.end()) {
            folderLong = found->second;
            return true;
        }
    }
    if (!archiveFolderThere(error)) {
        tried = archiveBaseLong;
        return false;
    }
    String level = archiveBaseLong;
    for (size_t i = 0; i < keys.size(); ++i) {
        {
            std::lock_guard<std::mutex> hold(knownGuard);
            auto found = knownFolders.find(keys[i]);
            if (found != knownFolders.end()) {
                level = found->second;
                continue;
            }
        }
        String child;
        if (!ensureChild(level, i == 0 ? day : folders[i - 1], child, error)) {
            tried = child;
            return false;
        }
        level = child;
        std::lock_guard<std::mutex> hold(knownGuard);
        knownFolders[keys[i]] = level;
    }
    folderLong = level;
    return true;
}

//--- placing an item

struct Placing {
    String archived;  // where the item went (long form)
    DWORD error;      // why it did not
    String tried;     // the archive path tried then
};

static bool placeItem(const String& item, bool isFolder, const String& parentLong, const String& name,
                      Placing& placing);

static bool fail(Placing& placing, DWORD error, const String& tried) {
    placing.error = error;
    placing.tried = tried;
    return false;
}

// The names in a folder, read before any of them moves.
static bool childrenOf(const String& folder, std::vector<WIN32_FIND_DATAW>& children, DWORD& error) {
    FolderListing listing;
    if (!openListing(listing, folder)) {
        error = listing.error;
        return false;
    }
    do {
        if (!isDotEntry(listing.entry.cFileName)) children.push_back(listing.entry);
    } while (nextListingEntry(listing));
    closeListing(listing);
    return true;
}

// A folder that meets a folder of its name in the archive: its items join
// that folder one by one, and the emptied folder goes.
static bool mergeInto(const String& folder, const String& intoLong, Placing& placing) {
    std::vector<WIN32_FIND_DATAW> children;
    DWORD error = 0;
    if (!childrenOf(folder, children, error)) return fail(placing, error, intoLong);
    for (const WIN32_FIND_DATAW& child : children) {
        String path = joinTexts({withBackslash(folder).orEmpty(), child.cFileName});
        bool childFolder = isFolderEntry(child) && !isLinkEntry(child);  // a link moves as itself
        Placing inner;
        if (!placeItem(path, childFolder, intoLong, String(child.cFileName), inner)) {
            return fail(placing, inner.error, inner.tried);
        }
    }
    if (!RemoveDirectoryW(longPath(folder.orEmpty()).orEmpty())) return fail(placing, GetLastError(), intoLong);
    placing.archived = intoLong;
    return true;
}

// Between volumes: a copy of the file or of the folder's tree (links left
// out), given the same last-write times by CopyFileW.
static bool copyInto(const String& item, bool isFolder, const String& parentLong, const String& name,
                     Placing& placing) {
    String longItem = longPath(item.orEmpty());
    if (!isFolder) {
        for (int n = 1; n < kMaxSuffix; ++n) {
            String candidate = below(parentLong, nthName(name, n, false));
            if (CopyFileW(longItem.orEmpty(), candidate.orEmpty(), TRUE)) {
                placing.archived = candidate;
                return true;
            }
            DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return fail(placing, error, candidate);
        }
        return fail(placing, ERROR_FILE_EXISTS, parentLong);
    }
    String folderLong;
    DWORD error = 0;
    if (!ensureChild(parentLong, name, folderLong, error)) return fail(placing, error, folderLong);
    std::vector<WIN32_FIND_DATAW> children;
    if (!childrenOf(item, children, error)) return fail(placing, error, folderLong);
    for (const WIN32_FIND_DATAW& child : children) {
        if (isLinkEntry(child)) continue;
        String path = joinTexts({withBackslash(item).orEmpty(), child.cFileName});
        Placing inner;
        if (!copyInto(path, isFolderEntry(child), folderLong, String(child.cFileName), inner)) {
            return fail(placing, inner.error, inner.tried);
        }
    }
    placing.archived = folderLong;
    return true;
}

static bool copyThenDelete(const String& item, bool isFolder, const String& parentLong, const String& name,
                           Placing& placing) {
    if (!copyInto(item, isFolder, parentLong, name, placing)) return false;
    // The copy is safe in the archive; the original goes with every check of a delete.
    if (deleteTreeForGood(item.orEmpty())) return true;
    DWORD error = GetLastError();
    return fail(placing, error ? error : ERROR_ACCESS_DENIED, placing.archived);
}

static bool placeItem(const String& item, bool isFolder, const String& parentLong, const String& name,
                      Placing& placing) {
    String longItem = longPath(item.orEmpty());
    for (int n = 1; n < kMaxSuffix; ++n) {
        String candidate = below(parentLong, nthName(name, n, isFolder));
        if (MoveFileExW(longItem.orEmpty(), candidate.orEmpty(), 0)) {
            placing.archived = candidate;
            return true;
        }
        DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            if (isFolder && isFolderAt(candidate)) return mergeInto(item, candidate, placing);
            continue;
        }
        if (error == ERROR_NOT_SAME_DEVICE) return copyThenDelete(item, isFolder, parentLong, name, placing);
        return fail(placing, error, candidate);
    }
    return fail(placing, ERROR_FILE_EXISTS, parentLong);
}

static String failureLine(const String& item, const Placing& placing, bool forOverwrite) {
    return joinTexts({kArchiveFailedBefore, item.orEmpty(), kArchiveFailedAs, plainForm(placing.tried).orEmpty(),
                      kArchiveFailedError, uintToText(placing.error).orEmpty(),
                      forOverwrite ? kArchiveNotReplaced : kArchiveNotDeleted});
}

bool moveToArchive(const String& item, bool forOverwrite, String& archived, String& failure) {
    failure = String();
    int depth = depthInTarget(item);
    if (!archiveOn() || depth <= 0) return false;
    Components parts = componentsOf(item.orEmpty());
    size_t extra = static_cast<size_t>(depth);
    DWORD attributes = GetFileAttributesW(longPath(item.orEmpty()).orEmpty());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;  // nothing to keep: the delete fails as ever
    bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    Components folders(parts.end() - static_cast<std::ptrdiff_t>(extra), parts.end() - 1);
    const String& name = parts.back();

    SYSTEMTIME now;
    GetLocalTime(&now);
    String day = dayFolderName(now);
    Placing placing;
    // Twice: the folders remembered may have been removed meanwhile.
    for (int attempt = 0; attempt < 2; ++attempt) {
        String folderLong;
        placing = Placing();
        if (!dayFolderFor(day, folders, folderLong, placing.error, placing.tried)) {
            forgetKnownFolders();
            continue;
        }
        if (placeItem(item, isFolder, folderLong, name, placing)) {
            archived = placing.archived;
            return true;
        }
        if (placing.error != ERROR_PATH_NOT_FOUND) break;
        forgetKnownFolders();
    }
    failure = failureLine(item, placing, forOverwrite);
    return false;
}

bool restoreFromArchive(const String& archived, const String& item) {
    String longItem = longPath(item.orEmpty());
    if (MoveFileExW(archived.orEmpty(), longItem.orEmpty(), 0)) return true;
    if (GetLastError() != ERROR_NOT_SAME_DEVICE) return false;
    if (!CopyFileW(archived.orEmpty(), longItem.orEmpty(), TRUE)) return false;
    SetFileAttributesW(archived.orEmpty(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(archived.orEmpty());
    return true;
}

//--- pruning

int pruneArchive(const SYSTEMTIME& today) {
    uint64_t todayNumber = 0;
    if (!archiveOn() || keptDays <= 0 || !dayNumber(today, todayNumber)) return 0;
    std::vector<WIN32_FIND_DATAW> entries;
    DWORD error = 0;
    if (!childrenOf(archiveBase, entries, error)) return 0;
    int removed = 0;
    for (const WIN32_FIND_DATAW& entry : entries) {
        SYSTEMTIME day;
        uint64_t number = 0;
        if (!isFolderEntry(entry) || isLinkEntry(entry)) continue;
        if (!dayOfFolderName(entry.cFileName, day) || !dayNumber(day, number)) continue;
        if (number >= todayNumber || todayNumber - number <= static_cast<uint64_t>(keptDays)) continue;
        String folder = joinTexts({archiveBase.orEmpty(), entry.cFileName});
        if (deleteTreeForGood(folder.orEmpty())) {
            ++removed;
            logLine(joinTexts({kPrunedBefore, folder.orEmpty(), kPrunedMiddle, intToText(keptDays).orEmpty(),
                               kPrunedAfter}),
                    LogInfo);
        } else {
            logLine(joinTexts({kPruneFailedBefore, folder.orEmpty(), kPruneFailedAfter}), LogError);
        }
    }
    if (removed > 0) forgetKnownFolders();
    return removed;
}

int archiveThread(void*) {
    SYSTEMTIME pruned;
    GetLocalTime(&pruned);
    pruneArchive(pruned);
    while (!waitForExit(kDateLookMs)) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        if (now.wDay == pruned.wDay && now.wMonth == pruned.wMonth && now.wYear == pruned.wYear) continue;
        pruned = now;
        pruneArchive(pruned);
    }
    return 0;
}
