// File operations shared by every subsystem.
//
// Links. collectTree never walks into a folder that is a reparse point
// (junction or symbolic link): it lists the link as a folder and stops, so
// that a delete can never reach the files of the folder a link points to.
// Removing such a folder with RemoveDirectoryW removes the link itself on
// Windows. Wine presents a Linux symbolic link to a folder as a folder with
// the reparse-point attribute but no reparse tag, and every deletion through
// it reaches its target (RemoveDirectoryW removes the target folder when it is
// empty; DeleteFileW is refused), so a tagless link is left in place.
//
// Wine shows a Linux symbolic link to a file as a plain file, and DeleteFileW
// on it deletes the file it points to. So before anything is deleted, the
// path the file system resolves it to (the name of an open handle) must be the
// one its name says: the resolved path of an anchor folder followed by the
// rest of the name. The anchor is the target folder for an item below it
// (so a link anywhere inside the mirror is noticed, and a target folder that
// itself lies below a link is no obstacle), else the item's parent folder.
// An item that resolves elsewhere is left alone. A Windows link carries a
// reparse tag, and deleting it removes the link itself.
//
// Writes into the target (copies, renames, new folders) never go through a
// link either: every folder between the target folder and the item's parent
// must not be a reparse point (one attribute read each, and none below the
// first missing folder), and a target file that is already there is replaced
// only when it resolves in place, since a copy onto a file link writes into
// the file it points to. New files cost no open. A refused write is a failed
// one. Items not below the target folder are not checked.
//
// The archive (Archive.h): with an archive folder set, every item below the
// target folder that a delete or an overwrite would take is moved there
// first, here, in the one delete (deleteTree and deleteWithRetry) and the one
// replacing copy (copyItem and copyFileOver), and a file renamed onto
// another (moveWithRetry). When that move fails, the delete or the overwrite
// does not happen, and one line says why. A folder renamed never replaces
// anything, so it needs no archive.
#include "base/FileOperations.h"

#include <string>
#include <vector>

#include <windows.h>

#include "base/Archive.h"
#include "base/BaseTexts.h"
#include "base/FolderListing.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/UiPosts.h"
#include "text/LetterCase.h"
#include "text/Paths.h"
#include "text/Text.h"
#include "text/TextSearch.h"

static const int kAttempts = 3;
static const DWORD kLockWaitMs = 3000;
static const DWORD kFolderRetryMs = 500;
static const DWORD kMoveRetryMs = 200;
static const DWORD kDeletePauseMs = 10;

//--- paths

// The long form of a path. False for a path that has none (a relative path, a
// single leading backslash, an empty path): handing "$$error$$" to the file
// system would name an item in the current folder.
static bool toLong(const wchar_t* path, String& longForm) {
    longForm = longPath(path ? path : L"");
    return !longForm.equals(kErrorText);
}

// The target folder, below which nothing is written or deleted through a
// link. Set once at start-up, before any worker starts; only read afterwards.
static String protectedTarget;

void protectTargetFolder(const wchar_t* targetFolder) { protectedTarget = String(targetFolder); }

//--- attributes and links

static bool isReparseFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The reparse tag of an item, read from its own directory entry; 0 when there
// is none (Wine's view of a Linux symbolic link) or it cannot be read.
static DWORD reparseTag(const String& longForm) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(longForm.orEmpty(), &entry);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? entry.dwReserved0 : 0;
}

// Removes a folder link without touching what it points to.
static bool removeFolderLink(const String& longForm) {
    if (reparseTag(longForm) == 0) return false;
    return RemoveDirectoryW(longForm.orEmpty()) != FALSE;
}

static bool removeFolder(const String& longForm) {
    if (isReparseFolder(GetFileAttributesW(longForm.orEmpty()))) return removeFolderLink(longForm);
    return RemoveDirectoryW(longForm.orEmpty()) != FALSE;
}

// A Windows link (a reparse point with a tag): deleting it removes the link.
static bool isTaggedLink(const String& longForm) {
    DWORD attributes = GetFileAttributesW(longForm.orEmpty());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           reparseTag(longForm) != 0;
}

//--- resolved paths (see the top of this file)

static void dropTrailingDotsAndBlanks(std::wstring& key, size_t componentStart) {
    while (key.size() > componentStart && (key.back() == L'.' || key.back() == L' ')) key.pop_back();
}

// Upper-cased, backslashes never doubled, none at the end. Dots and blanks at
// the end of a name are dropped: Wine drops them from a handle's name.
static std::wstring pathKey(const wchar_t* path) {
    std::wstring key;
    size_t componentStart = 0;
    for (const wchar_t* c = path; *c; ++c) {
        if (*c == L'\\') {
            dropTrailingDotsAndBlanks(key, componentStart);
            if (!key.empty() && key.back() == L'\\') continue;
            key.push_back(L'\\');
            componentStart = key.size();
            continue;
        }
        key.push_back(upperChar(*c));
    }
    dropTrailingDotsAndBlanks(key, componentStart);
    while (!key.empty() && key.back() == L'\\') key.pop_back();
    return key;
}

// Where an item resolves to, as a key: its volume and its path on that
// volume; empty when it cannot be opened. (GetFinalPathNameByHandleW would
// say the same, but Wine's refuses paths longer than MAX_PATH.)
static std::wstring resolvedKey(const String& path) {
    String longForm;
    if (!toLong(path.orEmpty(), longForm)) return std::wstring();
    HANDLE handle = CreateFileW(longForm.orEmpty(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::wstring();
    BY_HANDLE_FILE_INFORMATION identity;
    bool known = GetFileInformationByHandle(handle, &identity) != FALSE;
    // FILE_NAME_INFO and room for the longest path.
    std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    FILE_NAME_INFO* name = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    known = known && GetFileInformationByHandleEx(handle, FileNameInfo, name,
                                                  static_cast<DWORD>(buffer.size())) != FALSE;
    CloseHandle(handle);
    if (!known) return std::wstring();
    std::wstring key = std::to_wstring(identity.dwVolumeSerialNumber) + L":";
    key += pathKey(std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t)).c_str());
    return key;
}

static bool startsWithFolder(const std::wstring& key, const std::wstring& folderKey) {
    return !folderKey.empty() && key.size() > folderKey.size() &&
           key.compare(0, folderKey.size(), folderKey) == 0 && key[folderKey.size()] == L'\\';
}

// A folder and what it resolves to, against which the items below it are checked.
struct Anchor {
    std::wstring key;       // the folder's own path
    std::wstring resolved;  // where it resolves to; empty when it cannot be opened
};

static Anchor anchorAt(const String& folder) {
    return Anchor{pathKey(folder.orEmpty()), resolvedKey(folder)};
}

// The target folder for an item below it, else the item's parent folder.
static Anchor anchorOf(const String& item) {
    std::wstring target = pathKey(protectedTarget.orEmpty());
    if (startsWithFolder(pathKey(item.orEmpty()), target)) return anchorAt(protectedTarget);
    return anchorAt(parentFolder(item));
}

// True when `item`, below the anchor, resolves to where its name says.
static bool resolvesInPlace(const String& item, const Anchor& anchor) {
    std::wstring key = pathKey(item.orEmpty());
    if (anchor.resolved.empty() || !startsWithFolder(key, anchor.key)) return false;
    std::wstring resolved = resolvedKey(item);
    return !resolved.empty() && resolved == anchor.resolved + key.substr(anchor.key.size());
}

// True when deleting `item` (below the anchor) removes only the item: a
// Windows link is itself removed, so for one only its parent must be in place.
static bool safeToDelete(const String& item, const String& longForm, const Anchor& anchor) {
    if (!isTaggedLink(longForm)) return resolvesInPlace(item, anchor);
    String parent = parentFolder(item);
    return pathKey(parent.orEmpty()) == anchor.key || resolvesInPlace(parent, anchor);
}

//--- writes into the target (see the top of this file)

// The plain form of a path given in its long form (\\?\C:\... or
// \\?\UNC\server\...); any other path as it is.
static String plainForm(const wchar_t* path) {
    const wchar_t* text = path ? path : L"";
    if (wcsncmp(text, L"\\\\?\\UNC\\", 8) == 0) {
        String plain(L"\\");
        plain.append(text + 7);
        return plain;
    }
    if (wcsncmp(text, L"\\\\?\\", 4) == 0) return String(text + 4);
    return String(text);
}

static bool belowTargetFolder(const String& item) {
    std::wstring target = pathKey(protectedTarget.orEmpty());
    return !target.empty() && startsWithFolder(pathKey(item.orEmpty()), target);
}

// True when a folder between the target folder and the item's parent is a
// reparse point: whatever is written there lands wherever it points. The
// target folder itself may lie below a link; that is no way out.
bool linkOnTheWay(const String& item) {
    if (!belowTargetFolder(item)) return false;
    std::wstring target = pathKey(protectedTarget.orEmpty());
    const wchar_t* text = item.orEmpty();
    uint32_t length = item.length();
    while (length > 0 && text[length - 1] == L'\\') --length;  // the item itself is not checked
    bool below = false;
    for (uint32_t end = 1; end < length; ++end) {
        if (text[end] != L'\\' || text[end - 1] == L'\\') continue;
        String folder(text, end);
        if (!below) below = startsWithFolder(pathKey(folder.orEmpty()), target);
        if (!below) continue;  // the target folder or above it
        String longForm;
        if (!toLong(folder.orEmpty(), longForm)) return false;
        DWORD attributes = GetFileAttributesW(longForm.orEmpty());
        // Missing: so is everything below it, which the write creates afresh.
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    }
    return false;
}

// An existing target file may be replaced only when it is the file its name
// says (Wine shows a link to a file as a plain file).
static bool replaceableInPlace(const String& item) {
    if (!belowTargetFolder(item)) return true;
    return resolvesInPlace(item, anchorAt(protectedTarget));
}

// DeleteFileW refuses a read-only file, so its attributes are cleared first
// (FILE_ATTRIBUTE_NORMAL: no attribute left).
static bool deleteFile(const String& longForm) {
    DWORD attributes = GetFileAttributesW(longForm.orEmpty());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesW(longForm.orEmpty(), FILE_ATTRIBUTE_NORMAL);
    }
    return DeleteFileW(longForm.orEmpty()) != FALSE;
}

//--- probes

int probePath(const wchar_t* path) {
    String longForm;
    if (!toLong(path, longForm)) return PathMissing;
    HANDLE handle = CreateFileW(longForm.orEmpty(), FILE_READ_DATA,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return PathMissing;
    CloseHandle(handle);
    // Unreadable attributes have every bit set, the directory bit included.
    DWORD attributes = GetFileAttributesW(longForm.orEmpty());
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathFolder : PathFile;
}

bool attributesExist(const wchar_t* path) {
    String longForm;
    return toLong(path, longForm) && GetFileAttributesW(longForm.orEmpty()) != INVALID_FILE_ATTRIBUTES;
}

bool pathExists(const wchar_t* path) {
    String longForm;
    if (!toLong(path, longForm)) return false;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(longForm.orEmpty(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

int64_t fileSize(const wchar_t* path) {
    String longForm;
    if (!toLong(path, longForm)) return -1;
    HANDLE file = CreateFileW(longForm.orEmpty(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    // A low word with every bit set is also a valid size; only the error code
    // tells a failure.
    bool failed = low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR;
    CloseHandle(file);
    if (failed) return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

bool isLocked(const wchar_t* path) {
    if (!attributesExist(path)) return false;  // a missing file is not locked
    if (probePath(path) == PathFolder) return false;
    String longForm;
    toLong(path, longForm);
    HANDLE file = CreateFileW(longForm.orEmpty(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    CloseHandle(file);
    return false;
}

//--- folder trees

// Creates one level unless it is there already, as a folder or as a file.
static bool ensureLevel(const String& level) {
    if (probePath(level) != PathMissing) return true;
    String longForm;
    if (!toLong(level.orEmpty(), longForm)) return false;
    if (CreateDirectoryW(longForm.orEmpty(), nullptr)) return true;
    // Present but refusing the probe, or made meanwhile by another thread.
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

// True when `path` is the target folder or lies below it while the target
// folder itself is missing: only the folder checks and the mirror's watch of
// the target make it again (with their lines), never a copy or a walk on the
// way, which would make a target that is gone (a drive unplugged, a folder
// deleted by hand) look present while it is nearly empty, and would make the
// folders above it, outside the mirror.
static bool inMissingTargetFolder(const String& path) {
    std::wstring target = pathKey(protectedTarget.orEmpty());
    if (target.empty()) return false;
    std::wstring key = pathKey(path.orEmpty());
    if (key != target && !startsWithFolder(key, target)) return false;
    return !attributesExist(protectedTarget);
}

bool createFolderTree(const wchar_t* folderPath) {
    String path(folderPath);
    if (path.length() < 4) return false;
    if (linkOnTheWay(path)) return false;
    // Neither the target folder nor a folder above it: those are outside the mirror.
    if (inMissingTargetFolder(path)) return false;
    String level;
    String rest;
    if (path.charAt(1) == L':') {
        level = String(path.text(), 1);
        level.append(L":\\");
        rest = fromFourthChar(path);
    } else {
        rest = afterUncRoot(path);
        // \\server\share alone: nothing below the share to create.
        if (rest.equals(kErrorText)) return probePath(path) == PathFolder;
        std::optional<String> root = uncRoot(path.text());
        if (root) level = *root;
        level.append(L"\\");
    }
    uint32_t position = 0;
    while (position < rest.length()) {
        std::optional<String> component = nextToken(rest.text(), L'\\', position);
        if (!component) break;
        if (component->isEmpty()) continue;  // doubled or trailing backslash
        level.append(*component);
        level.append(L"\\");
        if (!ensureLevel(level)) return false;
    }
    return true;
}

//--- copy

struct FileFacts {
    DWORD attributes;
    uint64_t size;
    FILETIME lastWrite;
};

static bool readFacts(const wchar_t* longForm, FileFacts& facts) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(longForm, GetFileExInfoStandard, &data)) return false;
    facts.attributes = data.dwFileAttributes;
    facts.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    facts.lastWrite = data.ftLastWriteTime;
    return true;
}

// Takes an existing target file out of the way of a copy: into the archive
// when that is on (`archived` says where), else it stays to be overwritten.
// False when it must not be replaced; `failure` then holds the line to log.
static bool makeRoomFor(const String& target, String& archived, String& failure) {
    if (!archivesItem(target)) return true;
    return moveToArchive(target, true, archived, failure);
}

// copyFileOver once the folders on the way are known to be no links;
// `target` is the plain form of `longTarget`. `failure` is set when the
// archive refused to take the file it would replace.
static bool copyOnto(const wchar_t* longSource, const wchar_t* longTarget, const String& target,
                     String& failure) {
    FileFacts facts;
    bool replacing = readFacts(longTarget, facts) && !(facts.attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (replacing && !replaceableInPlace(target)) return false;
    String archived;
    if (replacing && !makeRoomFor(target, archived, failure)) return false;
    if (!archived.isEmpty()) replacing = false;  // the old version is in the archive
    // Windows' CopyFileW refuses to overwrite a read-only or hidden file; the
    // mirror of a file the source has changed is replaced all the same (and
    // takes the source's attributes with the copy).
    const DWORD refusing = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (replacing && (facts.attributes & refusing)) {
        SetFileAttributesW(longTarget, facts.attributes & ~refusing);
    }
    if (CopyFileW(longSource, longTarget, FALSE)) return true;
    // A copy that failed half-way (a full disk) can leave a short file that
    // already carries the source's last-write time, which the synchronization
    // would take as up to date for good: such a remnant goes.
    FileFacts source;
    if (readFacts(longSource, source) && readFacts(longTarget, facts) &&
        !(facts.attributes & FILE_ATTRIBUTE_DIRECTORY) && facts.size != source.size &&
        CompareFileTime(&facts.lastWrite, &source.lastWrite) == 0) {
        SetFileAttributesW(longTarget, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(longTarget);
    }
    // The old version goes back where it was: the target stays as it was.
    if (!archived.isEmpty() && !attributesExist(target)) restoreFromArchive(archived, target);
    return false;
}

bool copyFileOver(const wchar_t* longSource, const wchar_t* longTarget) {
    String target = plainForm(longTarget);
    if (linkOnTheWay(target)) return false;
    String failure;
    bool copied = copyOnto(longSource, longTarget, target, failure);
    if (!failure.isEmpty()) logLine(failure, LogError);
    return copied;
}

// The lock wait of one copy attempt: CopyDone when the source is free,
// CopyPostponed when it is still locked after one wait, CopyFailed when the
// shutdown began.
static int waitWhileLocked(const wchar_t* source) {
    bool waited = false;
    while (isLocked(source)) {
        if (exitRequested) return CopyFailed;
        String message(kLockedFileBefore);
        message.append(source);
        message.append(kLockedFileAfter);
        logStatus(message, LogError);
        if (waited) return CopyPostponed;
        if (waitForExit(kLockWaitMs)) return CopyFailed;
        waited = true;
    }
    return CopyDone;
}

static int copyFolder(const wchar_t* target) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (createFolderTree(target)) return CopyDone;
        if (attempt < kAttempts) waitForExit(kFolderRetryMs);
    }
    return CopyFailed;
}

// The copy attempts proper; `titleSet` tells whether the copying title went up.
// Both paths in their long form: the plain form of a name ending in a dot or
// a blank names another file (the file system drops them), and a plain CON,
// NUL or AUX names a device, so such a copy would land elsewhere or nowhere.
static int copyFile(const wchar_t* source, const String& longSource, const String& target,
                    const String& longTarget, bool& titleSet, String& failure) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int lock = waitWhileLocked(source);
        if (lock != CopyDone) return lock;
        setMainWindowTitle(kCopyingTitle);
        titleSet = true;
        // An existing target file is replaced (the folders on the way were checked).
        if (copyOnto(longSource.orEmpty(), longTarget.orEmpty(), target, failure)) return CopyDone;
        if (!failure.isEmpty()) return CopyFailed;  // the archive refused: no retry replaces it
    }
    return CopyFailed;
}

int copyItem(const wchar_t* source, const wchar_t* target) {
    String longSource;
    String longTarget;
    if (!toLong(source, longSource) || !toLong(target, longTarget)) return CopyFailed;
    String targetPath(target);
    // Nothing is written through a link in the target (see the top of this file).
    if (linkOnTheWay(targetPath)) return CopyFailed;
    if (probePath(source) == PathFolder) return copyFolder(target);
    // A source that is gone (a late record after a rename or a delete) makes
    // no folders in the target: they would stay there, empty, with no
    // counterpart in the source.
    String parent = parentFolder(targetPath);
    if (attributesExist(source) && probePath(parent) == PathMissing) createFolderTree(parent.orEmpty());
    bool titleSet = false;
    String failure;
    int result = copyFile(source, longSource, targetPath, longTarget, titleSet, failure);
    if (titleSet) setMainWindowTitle(kProgramTitle);
    if (!failure.isEmpty()) logLine(failure, LogError);
    return result;
}

//--- move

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

// A new letter case for the same name. Under Wine MoveFileW reports success
// and renames nothing, so the item goes through a temporary name beside it,
// and the result is checked.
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

bool moveWithRetry(const wchar_t* oldPath, const wchar_t* newPath) {
    String longOld;
    String longNew;
    if (!toLong(oldPath, longOld) || !toLong(newPath, longNew)) return false;
    // A rename through a link would move items out of, or into, the folder it points to.
    if (linkOnTheWay(String(oldPath)) || linkOnTheWay(String(newPath))) return false;
    bool caseOnly = onlyCaseDiffers(oldPath, newPath);
    // A file renamed onto an existing file replaces it (an editor's "write a
    // temporary file, rename it over the original"); a folder never does.
    DWORD attributes = GetFileAttributesW(longOld.orEmpty());
    bool file = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    DWORD flags = file ? MOVEFILE_REPLACE_EXISTING : 0;
    DWORD existing = GetFileAttributesW(longNew.orEmpty());
    String archived;
    if (file && !caseOnly && existing != INVALID_FILE_ATTRIBUTES && !(existing & FILE_ATTRIBUTE_DIRECTORY)) {
        // Like a copy over it: only a file that is what its name says (no
        // link), into the archive first when that is on, and a read-only or
        // hidden one all the same.
        if (!replaceableInPlace(String(newPath))) return false;
        String failure;
        if (!makeRoomFor(String(newPath), archived, failure)) {
            if (!failure.isEmpty()) logLine(failure, LogError);
            return false;
        }
        const DWORD refusing = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        if (archived.isEmpty() && (existing & refusing)) SetFileAttributesW(longNew.orEmpty(), existing & ~refusing);
    }
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        bool moved = caseOnly ? renameCaseOnly(longOld, longNew, newPath)
                              : MoveFileExW(longOld.orEmpty(), longNew.orEmpty(), flags) != FALSE;
        if (moved) return true;
        // Shutdown shortens the pause, not the attempts.
        if (attempt < kAttempts) waitForExit(kMoveRetryMs);
    }
    // The old version goes back where it was: the target stays as it was.
    if (!archived.isEmpty() && !attributesExist(newPath)) restoreFromArchive(archived, String(newPath));
    return false;
}

//--- trees

int collectTree(const wchar_t* folder, StringList& files, StringList& folders) {
    String base(folder);
    base.ensureTrailingBackslash();
    FolderListing listing;
    if (!openListing(listing, base)) return -1;
    do {
        const WIN32_FIND_DATAW& entry = listing.entry;
        if (isDotEntry(entry.cFileName)) continue;
        String item(base);
        item.append(entry.cFileName);
        if (!isFolderEntry(entry)) {
            files.append(item);
            continue;
        }
        folders.append(item);
        // A link is listed, never walked (see the top of this file).
        if (!isLinkEntry(entry)) {
            item.appendChar(L'\\');
            collectTree(item.orEmpty(), files, folders);
        }
    } while (nextListingEntry(listing));
    closeListing(listing);
    return 0;
}

// The path without trailing backslashes (a root keeps its own): a folder link
// named with one is looked through, not seen as a link.
static String withoutTrailingBackslash(const wchar_t* path) {
    String trimmed(path);
    while (trimmed.length() > 3 && trimmed.lastChar() == L'\\') {
        trimmed = String(trimmed.text(), trimmed.length() - 1);
    }
    return trimmed;
}

// C:\ or C:, \\server\share or \\server\share\ (and anything shorter).
static bool isRoot(const String& path) {
    if (path.length() <= 3) return true;
    if (path.charAt(1) == L':') return false;
    String rest = afterUncRoot(path);
    return rest.equals(kErrorText) || rest.isEmpty();
}

// The delete proper, the archive aside: every check above, then the item.
bool deleteTreeForGood(const wchar_t* path) {
    String item = withoutTrailingBackslash(path);
    path = item.orEmpty();
    if (isRoot(item)) return false;  // never a whole drive or share
    String longForm;
    if (!toLong(path, longForm)) return false;
    if (!safeToDelete(item, longForm, anchorOf(item))) return false;
    // The path may itself be a folder link: remove the link, walk nothing.
    if (isReparseFolder(GetFileAttributesW(longForm.orEmpty()))) return removeFolderLink(longForm);
    if (probePath(path) == PathFile) return deleteFile(longForm);
    StringList files;
    StringList folders;
    if (collectTree(path, files, folders) == -1) return false;
    // The walk never enters a folder link, so each file is checked against
    // the folder being deleted; a file link stays, and so does its folder.
    Anchor tree = anchorAt(item);
    String itemLong;
    for (uint32_t i = 0; i < files.count(); ++i) {
        const String& file = files.get(i);
        if (toLong(file.orEmpty(), itemLong) && safeToDelete(file, itemLong, tree)) deleteFile(itemLong);
    }
    // Deepest first, so each folder is empty when its turn comes.
    for (uint32_t i = folders.count(); i-- > 0;) {
        if (toLong(folders.get(i).orEmpty(), itemLong)) removeFolder(itemLong);
    }
    return RemoveDirectoryW(longForm.orEmpty()) != FALSE;
}

// A delete: into the archive for an item below the target folder when the
// archive is on, after the same checks as a delete for good (a folder link
// is only a link: it is removed, never archived). `failure` is set when the
// archive refused it.
static bool deleteOrArchive(const wchar_t* path, String& failure) {
    String item = withoutTrailingBackslash(path);
    if (!archivesItem(item)) return deleteTreeForGood(item.orEmpty());
    if (isRoot(item)) return false;
    String longForm;
    if (!toLong(item.orEmpty(), longForm)) return false;
    if (!safeToDelete(item, longForm, anchorOf(item))) return false;
    if (isReparseFolder(GetFileAttributesW(longForm.orEmpty()))) return removeFolderLink(longForm);
    String archived;
    return moveToArchive(item, false, archived, failure);
}

bool deleteTree(const wchar_t* path) {
    String failure;
    bool deleted = deleteOrArchive(path, failure);
    if (!failure.isEmpty()) logLine(failure, LogError);
    return deleted;
}

//--- delete with retries

bool deleteWithRetry(const wchar_t* path) {
    bool deleted = false;
    String failure;
    for (int attempt = 0; attempt < kAttempts && !deleted; ++attempt) {
        setMainWindowTitle(kDeletingTitle);
        deleted = deleteOrArchive(path, failure);
        if (!deleted) Sleep(kDeletePauseMs);
    }
    setMainWindowTitle(kProgramTitle);
    if (!deleted && !failure.isEmpty()) logLine(failure, LogError);  // once, for the last attempt
    return deleted;
}

//--- plain files

HANDLE openFile(const wchar_t* path, DWORD access, DWORD shareMode, bool create) {
    HANDLE file = CreateFileW(path, access, shareMode, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}
