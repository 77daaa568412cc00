// File operations shared by every subsystem.
//
// Links. A link is a reparse point whose tag is a name surrogate (symbolic
// link, junction, mount point) or that has no tag at all (FolderListing.h);
// other reparse points are plain files and folders. Nothing is written or
// deleted through a link below the target folder, and no delete reaches what
// a link points to:
// - every folder between the target folder and an item must be no link (one
//   attribute read each; a reparse point's tag is read only for one that is
//   a reparse point). The target folder itself may lie below a link;
// - collectTree lists a folder link and never walks into it; a Windows link
//   (it has a tag) is removed as the link itself. Wine shows a Linux symbolic
//   link to a folder as a tagless reparse point, and every removal through it
//   reaches its target, so such a link is left in place;
// - Wine shows a Linux symbolic link to a file as a plain file, and deleting
//   or overwriting it reaches the file it points to. So under Wine an
//   existing file is deleted or replaced only when the handle opened on it
//   resolves where its name says: the resolution of the anchor folder (the
//   target folder, read once and reused for a short while, or the item's
//   parent for an item elsewhere) followed by the rest of the name. The check
//   uses the handle that deletes, so what was checked is what goes. On
//   Windows a file link carries its tag, and the attributes answer alone. A
//   resolution that cannot be read ("cannot tell") leaves the decision to the
//   attributes.
//
// Copies can be cancelled: the shutdown and a stopped synchronization end the
// copy in hand at its next block, and its partial target is removed, so that
// no short file with the source's last-write time is ever left (it would look
// up to date). Wine's CopyFileExW neither calls its progress routine nor reads
// its cancel flag (measured), so under Wine the copy is a loop of our own.
//
// The archive (Archive.h): with an archive folder set, every item below the
// target folder that a delete or an overwrite would take is moved there
// first, here, in the one delete (deleteTree and deleteWithRetry) and the one
// replacing copy (copyItem and copyFileOver), and a file renamed onto
// another (moveWithRetry), after the same link checks. When that move fails,
// the delete or the overwrite does not happen, and one line says why. A
// folder renamed never replaces anything, so it needs no archive.
#include "base/FileOperations.h"

#include <string>
#include <vector>

#include <windows.h>

#include "base/Archive.h"
#include "base/BaseTexts.h"
#include "base/FolderListing.h"
#include "base/Log.h"
#include "base/Platform.h"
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
// How long the target folder's resolution is reused (one synchronization's
// deletes, one burst's copies) before it is read again.
static const DWORD kAnchorReuseMs = 2000;
static const DWORD kCopyBlock = 1 << 20;

//--- paths

// The long form of a path. False for a path that has none (a relative path, a
// single leading backslash, an empty path): handing "$$error$$" to the file
// system would name an item in the current folder.
static bool toLong(const wchar_t* path, String& longForm) {
    longForm = longPath(path ? path : L"");
    return !longForm.equals(kErrorText);
}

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

static bool startsWithFolder(const std::wstring& key, const std::wstring& folderKey) {
    return !folderKey.empty() && key.size() > folderKey.size() &&
           key.compare(0, folderKey.size(), folderKey) == 0 && key[folderKey.size()] == L'\\';
}

// The target folder, below which nothing is written or deleted through a
// link. Set once at start-up, before any worker starts; only read afterwards.
static String protectedTarget;

static bool belowTargetFolder(const String& item) {
    std::wstring target = pathKey(protectedTarget.orEmpty());
    return !target.empty() && startsWithFolder(pathKey(item.orEmpty()), target);
}

//--- links on the way

static bool isLinkAt(const String& longForm) {
    DWORD attributes;
    DWORD tag;
    return readLinkFacts(longForm, attributes, tag) && isLinkReparse(attributes, tag);
}

// True when a folder strictly below `top` and above `item` (both plain, the
// item below the top) is a link. A missing folder ends the check: so is
// everything below it, which a write creates afresh.
static bool linkBetween(const String& top, const String& item) {
    std::wstring topKey = pathKey(top.orEmpty());
    const wchar_t* text = item.orEmpty();
    uint32_t length = item.length();
    while (length > 0 && text[length - 1] == L'\\') --length;  // the item itself is not checked
    bool below = false;
    for (uint32_t end = 1; end < length; ++end) {
        if (text[end] != L'\\' || text[end - 1] == L'\\') continue;
        String folder(text, end);
        if (!below) below = startsWithFolder(pathKey(folder.orEmpty()), topKey);
        if (!below) continue;  // the top or above it
        String longForm;
        if (!toLong(folder.orEmpty(), longForm)) return false;
        DWORD attributes;
        DWORD tag;
        if (!readLinkFacts(longForm, attributes, tag)) return false;
        if (isLinkReparse(attributes, tag)) return true;
    }
    return false;
}

bool linkOnTheWay(const String& item) {
    if (!belowTargetFolder(item)) return false;
    return linkBetween(protectedTarget, item);
}

//--- resolved paths (Wine; see the top of this file)

// The two ways to read where a handle resolves, as keys: its final path
// (volume and path in one; Wine's refuses a path longer than MAX_PATH), or
// the volume serial number with the path on that volume (a device request
// under Wine, so only when the first cannot answer).
enum ResolvedForm { FinalPathForm, VolumeForm };

static bool resolvedKeyOf(HANDLE handle, ResolvedForm form, std::wstring& key) {
    if (form == FinalPathForm) {
        std::vector<wchar_t> name(MAX_PATH + 1);
        DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length >= name.size()) {
            name.resize(length + 1);
            length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        }
        if (length == 0 || length >= name.size()) return false;
        key = L"F:" + pathKey(name.data());
        return true;
    }
    BY_HANDLE_FILE_INFORMATION identity;
    if (!GetFileInformationByHandle(handle, &identity)) return false;
    // FILE_NAME_INFO and room for the longest path.
    std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    FILE_NAME_INFO* name = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, name, static_cast<DWORD>(buffer.size()))) {
        return false;
    }
    key = L"V" + std::to_wstring(identity.dwVolumeSerialNumber) + L":";
    key += pathKey(std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t)).c_str());
    return true;
}

static HANDLE openToQuery(const String& longForm) {
    return CreateFileW(longForm.orEmpty(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A folder against which the items below it are checked, and its resolution
// in either form, read when first needed.
struct Anchor {
    String path;        // plain
    std::wstring key;   // pathKey of the path
    bool isTarget;      // the target folder: its resolution is shared and reused
    bool known[2];      // per ResolvedForm: read (or tried)
    bool readable[2];
    std::wstring resolved[2];
};

static Anchor anchorAt(const String& folder, bool isTarget) {
    Anchor anchor;
    anchor.path = folder;
    anchor.key = pathKey(folder.orEmpty());
    anchor.isTarget = isTarget;
    anchor.known[0] = anchor.known[1] = false;
    anchor.readable[0] = anchor.readable[1] = false;
    return anchor;
}

static void resolveAnchor(Anchor& anchor, ResolvedForm form) {
    anchor.known[form] = true;
    anchor.readable[form] = false;
    String longForm;
    if (!toLong(anchor.path.orEmpty(), longForm)) return;
    HANDLE handle = openToQuery(longForm);
    if (handle == INVALID_HANDLE_VALUE) return;
    anchor.readable[form] = resolvedKeyOf(handle, form, anchor.resolved[form]);
    CloseHandle(handle);
}

// The target folder's resolution, shared by every thread that deletes or
// replaces below it: read once, reused for kAnchorReuseMs. Guarded by
// sharedTargetGuard (held for one resolution at most).
static SRWLOCK sharedTargetGuard = SRWLOCK_INIT;
static Anchor sharedTarget = anchorAt(String(), true);
static DWORD sharedTargetTime = 0;

// The anchor's resolution in `form`; `fresh` reads the target folder's again.
static bool anchorResolution(Anchor& anchor, ResolvedForm form, bool fresh, std::wstring& resolved) {
    if (!anchor.isTarget) {
        if (!anchor.known[form]) resolveAnchor(anchor, form);
        resolved = anchor.resolved[form];
        return anchor.readable[form];
    }
    AcquireSRWLockExclusive(&sharedTargetGuard);
    DWORD now = GetTickCount();
    if (sharedTarget.key != anchor.key || now - sharedTargetTime >= kAnchorReuseMs || fresh) {
        sharedTarget = anchorAt(anchor.path, true);
        sharedTargetTime = now;
    }
    if (!sharedTarget.known[form]) resolveAnchor(sharedTarget, form);
    resolved = sharedTarget.resolved[form];
    bool readable = sharedTarget.readable[form];
    ReleaseSRWLockExclusive(&sharedTargetGuard);
    return readable;
}

enum Placement { InPlace, Elsewhere, CannotTell };

static Placement compareResolved(HANDLE item, const std::wstring& rest, Anchor& anchor,
                                 ResolvedForm form) {
    std::wstring resolved;
    if (!resolvedKeyOf(item, form, resolved)) return CannotTell;
    std::wstring anchorKey;
    if (!anchorResolution(anchor, form, false, anchorKey)) return CannotTell;
    if (resolved == anchorKey + rest) return InPlace;
    // The shared resolution may be a moment old: a fresh one decides.
    if (!anchor.isTarget || !anchorResolution(anchor, form, true, anchorKey)) return Elsewhere;
    return resolved == anchorKey + rest ? InPlace : Elsewhere;
}

// Whether the item open in `handle` (named `item`, below the anchor) is the
// item its name says: only asked under Wine, where a file link looks like a
// plain file. On Windows the attributes answer (CannotTell).
static Placement placementOf(HANDLE handle, const String& item, Anchor& anchor) {
    if (!runningUnderWine()) return CannotTell;
    std::wstring key = pathKey(item.orEmpty());
    if (!startsWithFolder(key, anchor.key)) return Elsewhere;
    std::wstring rest = key.substr(anchor.key.size());
    Placement placement = compareResolved(handle, rest, anchor, FinalPathForm);
    if (placement == CannotTell) placement = compareResolved(handle, rest, anchor, VolumeForm);
    return placement;
}

// The target folder for an item below it, else the item's parent folder.
static Anchor anchorOf(const String& item) {
    if (belowTargetFolder(item)) return anchorAt(protectedTarget, true);
    return anchorAt(parentFolder(item), false);
}

void protectTargetFolder(const wchar_t* targetFolder) { protectedTarget = String(targetFolder); }

//--- deleting

// Opens the item itself (a link, not what it points to) for deletion.
static HANDLE openForDelete(const String& longForm, bool withAttributes) {
    DWORD access = DELETE | FILE_READ_ATTRIBUTES | (withAttributes ? FILE_WRITE_ATTRIBUTES : 0);
    return CreateFileW(longForm.orEmpty(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

static bool markForDeletion(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// A read-only file cannot be deleted: its attributes are cleared first
// (FILE_ATTRIBUTE_NORMAL: none left), through the handle, so that a link's
// own attributes change, never those of what it points to.
static bool clearAttributes(HANDLE handle) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// Deletes the file `item` (plain; `longForm` its long form, below the
// anchor) unless it resolves elsewhere, or, where that cannot be told, a
// folder between the anchor and the file is a link.
static bool deleteFileBelow(const String& item, const String& longForm, Anchor& anchor) {
    HANDLE handle = openForDelete(longForm, true);
    bool withAttributes = handle != INVALID_HANDLE_VALUE;
    if (!withAttributes && GetLastError() == ERROR_ACCESS_DENIED) handle = openForDelete(longForm, false);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool deleted = false;
    Placement placement = placementOf(handle, item, anchor);
    if (placement == CannotTell && linkBetween(anchor.path, item)) placement = Elsewhere;
    if (placement != Elsewhere) {
        deleted = markForDeletion(handle);
        if (!deleted && withAttributes && clearAttributes(handle)) deleted = markForDeletion(handle);
    }
    CloseHandle(handle);
    return deleted;
}

// Removes an empty folder, or a folder link as the link itself; a tagless
// link (Wine's view of a Linux one) is left alone, since every removal
// through it reaches what it points to.
static bool removeFolder(const String& longForm) {
    DWORD attributes;
    DWORD tag;
    if (!readLinkFacts(longForm, attributes, tag)) return false;
    if (isLinkReparse(attributes, tag) && tag == 0) return false;
    return RemoveDirectoryW(longForm.orEmpty()) != FALSE;
}

//--- writes into the target (see the top of this file)

// An existing target file may be replaced only when it is no link: on Windows
// its tag tells, under Wine (which shows a file link as a plain file) where
// it resolves.
static bool replaceableInPlace(const String& item, const String& longForm, DWORD attributes) {
    if (!belowTargetFolder(item)) return true;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return !isLinkAt(longForm);
    if (!runningUnderWine()) return true;
    HANDLE handle = openToQuery(longForm);
    if (handle == INVALID_HANDLE_VALUE) return true;  // cannot tell: the attributes said a file
    Anchor anchor = anchorAt(protectedTarget, true);
    Placement placement = placementOf(handle, item, anchor);
    CloseHandle(handle);
    return placement != Elsewhere;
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

// Creates one level unless it is there already, as a folder or as a file
// (one attribute read: a level another program holds open is there too).
static bool ensureLevel(const String& level) {
    String longForm;
    if (!toLong(level.orEmpty(), longForm)) return false;
    if (GetFileAttributesW(longForm.orEmpty()) != INVALID_FILE_ATTRIBUTES) return true;
    if (CreateDirectoryW(longForm.orEmpty(), nullptr)) return true;
    // Made meanwhile by another thread.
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

enum CopyOutcome { Copied, CopyRefused, SourceLocked, CopyCancelled, CopyBroken, TargetExists };

static bool copyCancelled(const std::atomic<bool>* keepGoing) {
    return exitRequested || (keepGoing && !*keepGoing);
}

static DWORD CALLBACK copyProgress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                                   DWORD, HANDLE, HANDLE, LPVOID keepGoing) {
    return copyCancelled(static_cast<const std::atomic<bool>*>(keepGoing)) ? PROGRESS_CANCEL
                                                                            : PROGRESS_CONTINUE;
}

static bool isLockError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

static bool writeAll(HANDLE file, const char* data, DWORD size) {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(file, data, size, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

// Under Wine: the content block by block, stopping at a cancel, then the
// source's attributes and last-write time, set last, so that a copy cut short
// by anything (a kill included) never carries the source's time. A copy that
// did not end leaves no target: it is deleted through its own handle. `asNew`:
// the target is created only if no item has its name (TargetExists else).
static CopyOutcome copyByBlocks(const wchar_t* longSource, const wchar_t* longTarget,
                                const std::atomic<bool>* keepGoing, bool asNew) {
    // Shared as widely as any other program's handle allows: the user may
    // still rename or delete the file meanwhile.
    HANDLE source = CreateFileW(longSource, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (source == INVALID_HANDLE_VALUE) return isLockError(GetLastError()) ? SourceLocked : CopyBroken;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(source, FileBasicInfo, &basic, sizeof basic)) {
        CloseHandle(source);
        return CopyBroken;
    }
    HANDLE target = CreateFileW(longTarget, GENERIC_WRITE | DELETE, 0, nullptr, asNew ? CREATE_NEW : CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        CloseHandle(source);
        return asNew && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) ? TargetExists : CopyBroken;
    }
    // A small first block: most files fit it; larger ones get the large block.
    std::vector<char> buffer(64 * 1024);
    CopyOutcome outcome = Copied;
    for (;;) {
        if (copyCancelled(keepGoing)) {
            outcome = CopyCancelled;
            break;
        }
        DWORD read = 0;
        if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
            outcome = CopyBroken;
            break;
        }
        if (read == 0) break;
        if (!writeAll(target, buffer.data(), read)) {
            outcome = CopyBroken;
            break;
        }
        if (read == buffer.size() && buffer.size() < kCopyBlock) buffer.resize(kCopyBlock);
    }
    if (outcome == Copied) {
        FILE_BASIC_INFO finished = {};  // times and attributes left at 0 stay as they are
        finished.LastWriteTime = basic.LastWriteTime;
        // A new file has the archive attribute alone already; any other
        // attribute, and every attribute of a replaced file, is set.
        DWORD attributes = basic.FileAttributes & ~FILE_ATTRIBUTE_DIRECTORY;
        if (!asNew || (attributes & ~(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL))) {
            finished.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
        }
        if (!SetFileInformationByHandle(target, FileBasicInfo, &finished, sizeof finished)) {
            outcome = CopyBroken;
        }
    }
    if (outcome != Copied) markForDeletion(target);
    CloseHandle(target);
    CloseHandle(source);
    return outcome;
}

static CopyOutcome copyContent(const wchar_t* longSource, const wchar_t* longTarget,
                               const std::atomic<bool>* keepGoing, bool asNew) {
    if (runningUnderWine()) return copyByBlocks(longSource, longTarget, keepGoing, asNew);
    // On cancel CopyFileExW deletes the target it was writing.
    void* data = const_cast<std::atomic<bool>*>(keepGoing);
    DWORD flags = asNew ? COPY_FILE_FAIL_IF_EXISTS : 0;
    if (CopyFileExW(longSource, longTarget, copyProgress, data, nullptr, flags)) return Copied;
    DWORD error = GetLastError();
    if (error == ERROR_REQUEST_ABORTED) return CopyCancelled;
    if (asNew && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)) return TargetExists;
    // A sharing violation may be the target's: only the source's is a lock.
    if (isLockError(error) && isLocked(plainForm(longSource).orEmpty())) return SourceLocked;
    return CopyBroken;
}

// A copy that failed half-way (a full disk) can leave a short file that
// already carries the source's last-write time, which the synchronization
// would take as up to date for good: such a remnant goes.
static void removeRemnant(const wchar_t* longSource, const wchar_t* longTarget, const String& target) {
    FileFacts source;
    FileFacts facts;
    if (readFacts(longSource, source) && readFacts(longTarget, facts) &&
        !(facts.attributes & FILE_ATTRIBUTE_DIRECTORY) && facts.size != source.size &&
        CompareFileTime(&facts.lastWrite, &source.lastWrite) == 0) {
        Anchor anchor = anchorOf(target);
        deleteFileBelow(target, String(longTarget), anchor);
    }
}

// Takes an existing target file out of the way of a copy: into the archive
// when that is on (`archived` says where), else it stays to be overwritten.
// False when it must not be replaced; `failure` then holds the line to log.
static bool makeRoomFor(const String& target, String& archived, String& failure) {
    if (!archivesItem(target)) return true;
    return moveToArchive(target, true, archived, failure);
}

// The copy once the folders on the way are known to be no links; `target` is
// the plain form of `longTarget`. A target believed absent is created only if
// it still is, which spares looking it up first (under Wine each lookup of a
// missing name reads its whole folder); one that is there after all is
// replaced as any other.
static CopyOutcome copyOnto(const wchar_t* longSource, const wchar_t* longTarget, const String& target,
                            const std::atomic<bool>* keepGoing, bool targetAbsent, String& failure) {
    if (copyCancelled(keepGoing)) return CopyCancelled;  // an existing target stays as it is
    if (targetAbsent) {
        CopyOutcome outcome = copyContent(longSource, longTarget, keepGoing, true);
        if (outcome == CopyBroken) removeRemnant(longSource, longTarget, target);
        if (outcome != TargetExists) return outcome;
    }
    FileFacts facts;
    bool replacing = readFacts(longTarget, facts) && !(facts.attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (replacing && !replaceableInPlace(target, String(longTarget), facts.attributes)) return CopyRefused;
    String archived;
    if (replacing && !makeRoomFor(target, archived, failure)) return CopyRefused;
    if (!archived.isEmpty()) replacing = false;  // the old version is in the archive
    // Windows' CopyFileW refuses to overwrite a read-only or hidden file; the
    // mirror of a file the source has changed is replaced all the same (and
    // takes the source's attributes with the copy).
    const DWORD refusing = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (replacing && (facts.attributes & refusing)) {
        SetFileAttributesW(longTarget, facts.attributes & ~refusing);
    }
    CopyOutcome outcome = copyContent(longSource, longTarget, keepGoing, false);
    if (outcome == CopyBroken) removeRemnant(longSource, longTarget, target);
    // The old version goes back where it was: the target stays as it was.
    if (outcome != Copied && !archived.isEmpty() && !attributesExist(target)) {
        restoreFromArchive(archived, target);
    }
    return outcome;
}

bool copyFileOver(const wchar_t* longSource, const wchar_t* longTarget, const std::atomic<bool>* keepGoing,
                  bool targetAbsent) {
    String target = plainForm(longTarget);
    if (linkOnTheWay(target)) return false;
    String failure;
    bool copied = copyOnto(longSource, longTarget, target, keepGoing, targetAbsent, failure) == Copied;
    if (!failure.isEmpty()) logLine(failure, LogError);
    return copied;
}

// The synchronization's own test of a copy being up to date: the same
// last-write time (and here the same size).
static bool sameFile(const FileFacts& source, const FileFacts& target) {
    return !(target.attributes & FILE_ATTRIBUTE_DIRECTORY) && source.size == target.size &&
           CompareFileTime(&source.lastWrite, &target.lastWrite) == 0;
}

// The status line of a source another program holds locked.
static void lockedLine(const wchar_t* source) {
    String message(kLockedFileBefore);
    message.append(source);
    message.append(kLockedFileAfter);
    logStatus(message, LogError);
}

static int copyFolder(const wchar_t* target) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (createFolderTree(target)) return CopyDone;
        if (attempt < kAttempts) waitForExit(kFolderRetryMs);
    }
    return CopyFailed;
}

// The copy attempts proper. Each attempt copies; a source another program
// holds locked is waited for once (3 seconds), and postponed when it is still
// locked then. Both paths in their long form: the plain form of a name ending
// in a dot or a blank names another file (the file system drops them), and a
// plain CON, NUL or AUX names a device, so such a copy would land elsewhere
// or nowhere.
static int copyFile(const wchar_t* source, const String& longSource, const String& target,
                    const String& longTarget, bool targetAbsent, String& failure) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        bool waited = false;
        for (;;) {
            // An existing target file is replaced (the folders on the way were
            // checked); when the archive refused it, no retry replaces it.
            CopyOutcome outcome =
                copyOnto(longSource.orEmpty(), longTarget.orEmpty(), target, nullptr, targetAbsent, failure);
            targetAbsent = false;  // a failed attempt may have left something
            if (outcome == Copied) return CopyDone;
            if (outcome == CopyCancelled || outcome == CopyRefused || exitRequested) return CopyFailed;
            if (outcome != SourceLocked) break;  // the next attempt, at once
            lockedLine(source);
            if (waited) return CopyPostponed;
            if (waitForExit(kLockWaitMs)) return CopyFailed;
            waited = true;
        }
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
    FileFacts sourceFacts;
    bool sourcePresent = readFacts(longSource.orEmpty(), sourceFacts);
    if (sourcePresent && (sourceFacts.attributes & FILE_ATTRIBUTE_DIRECTORY)) return copyFolder(target);
    // A source that is gone (a late record after a rename or a delete) makes
    // no folders in the target: they would stay there, empty, with no
    // counterpart in the source.
    String parent = parentFolder(targetPath);
    if (sourcePresent && !attributesExist(parent)) createFolderTree(parent.orEmpty());
    // The target is looked up once (under Wine a missing name costs a read of
    // its whole folder). One already up to date is not copied again: after a
    // burst the synchronization has often copied the files records still name.
    FileFacts targetFacts;
    bool targetPresent = readFacts(longTarget.orEmpty(), targetFacts);
    if (sourcePresent && targetPresent && sameFile(sourceFacts, targetFacts)) return CopyDone;
    beginBusyTitle(kCopyingTitle);
    String failure;
    int result = copyFile(source, longSource, targetPath, longTarget, sourcePresent && !targetPresent, failure);
    endBusyTitle();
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
        if (!replaceableInPlace(String(newPath), longNew, existing)) return false;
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

// A folder and everything below it, the folder already checked: files go
// first, then the folders deepest first. The walk never enters a folder link,
// and each file is checked against the anchor as a file alone would be, so a
// file link stays, and so does its folder.
static bool deleteFolderTree(const String& item, const String& longForm, Anchor& anchor) {
    StringList files;
    StringList folders;
    if (collectTree(item.orEmpty(), files, folders) == -1) return false;
    String itemLong;
    for (uint32_t i = 0; i < files.count(); ++i) {
        const String& file = files.get(i);
        if (toLong(file.orEmpty(), itemLong)) deleteFileBelow(file, itemLong, anchor);
    }
    for (uint32_t i = folders.count(); i-- > 0;) {
        if (toLong(folders.get(i).orEmpty(), itemLong)) removeFolder(itemLong);
    }
    return RemoveDirectoryW(longForm.orEmpty()) != FALSE;
}

// What a delete knows of an item before it takes it.
struct DeleteCase {
    String item;      // plain, no trailing backslash
    String longForm;
    DWORD attributes;
    DWORD tag;
};

// The checks every delete begins with; false when the item must not (or
// cannot) be taken.
static bool readDeleteCase(const wchar_t* path, DeleteCase& item) {
    item.item = withoutTrailingBackslash(path);
    if (isRoot(item.item)) return false;  // never a whole drive or share
    if (!toLong(item.item.orEmpty(), item.longForm)) return false;
    return readLinkFacts(item.longForm, item.attributes, item.tag);
}

static bool isFolder(const DeleteCase& item) { return (item.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool deleteTreeForGood(const wchar_t* path) {
    DeleteCase item;
    if (!readDeleteCase(path, item)) return false;
    Anchor anchor = anchorOf(item.item);
    if (!isFolder(item)) return deleteFileBelow(item.item, item.longForm, anchor);
    // No folder between the anchor and the folder may be a link.
    if (linkBetween(anchor.path, item.item)) return false;
    // The path may itself be a folder link: remove the link, walk nothing.
    if (isLinkReparse(item.attributes, item.tag)) return removeFolder(item.longForm);
    return deleteFolderTree(item.item, item.longForm, anchor);
}

// Whether a file below the anchor is the file its name says, for a move into
// the archive: a move through a link would take what it points to.
static bool fileInPlace(const DeleteCase& item, Anchor& anchor) {
    HANDLE handle = openToQuery(item.longForm);
    Placement placement = CannotTell;
    if (handle != INVALID_HANDLE_VALUE) {
        placement = placementOf(handle, item.item, anchor);
        CloseHandle(handle);
    }
    if (placement == CannotTell && linkBetween(anchor.path, item.item)) placement = Elsewhere;
    return placement != Elsewhere;
}

// A delete: into the archive for an item below the target folder when the
// archive is on, after the same checks as a delete for good (a folder link
// is only a link: it is removed, never archived). `failure` is set when the
// archive refused it.
static bool deleteOrArchive(const wchar_t* path, String& failure) {
    DeleteCase item;
    if (!readDeleteCase(path, item)) return false;
    if (!archivesItem(item.item)) return deleteTreeForGood(item.item.orEmpty());
    Anchor anchor = anchorOf(item.item);
    if (!isFolder(item)) {
        if (!fileInPlace(item, anchor)) return false;
    } else {
        if (linkBetween(anchor.path, item.item)) return false;
        if (isLinkReparse(item.attributes, item.tag)) return removeFolder(item.longForm);
    }
    String archived;
    return moveToArchive(item.item, false, archived, failure);
}

bool deleteTree(const wchar_t* path) {
    String failure;
    bool deleted = deleteOrArchive(path, failure);
    if (!failure.isEmpty()) logLine(failure, LogError);
    return deleted;
}

//--- delete with retries

bool deleteWithRetry(const wchar_t* path) {
    beginBusyTitle(kDeletingTitle);
    bool deleted = false;
    String failure;
    for (int attempt = 0; attempt < kAttempts && !deleted; ++attempt) {
        deleted = deleteOrArchive(path, failure);
        if (!deleted && attempt + 1 < kAttempts) Sleep(kDeletePauseMs);
    }
    endBusyTitle();
    if (!deleted && !failure.isEmpty()) logLine(failure, LogError);  // once, for the last attempt
    return deleted;
}

//--- plain files

HANDLE openFile(const wchar_t* path, DWORD access, DWORD shareMode, bool create) {
    HANDLE file = CreateFileW(path, access, shareMode, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}
