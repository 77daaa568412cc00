#include "base/CopyEngine.h"

#include <cstdint>
#include <vector>

#include <windows.h>

#include "base/BaseTexts.h"
#include "base/Deletion.h"
#include "base/FolderTrees.h"
#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/PutAside.h"
#include "base/StateFlags.h"
#include "base/TargetGuard.h"
#include "base/UiPosts.h"
#include "base/WineWays.h"
#include "text/Paths.h"

static const int kAttempts = 3;
static const DWORD kLockWaitMs = 3000;
static const DWORD kFolderRetryMs = 500;
static const DWORD kCopyBlock = 1 << 20;
// Windows' CopyFileW refuses to overwrite a file with one of these.
static const DWORD kRefusingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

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

//--- writing the content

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

// The content block by block, stopping at a cancel (`outcome` says how it ended).
static CopyOutcome copyBlocks(HANDLE source, HANDLE target, const std::atomic<bool>* keepGoing) {
    // A small first block: most files fit it; larger ones get the large block.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        if (copyCancelled(keepGoing)) return CopyCancelled;
        DWORD read = 0;
        if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) return CopyBroken;
        if (read == 0) return Copied;
        if (!writeAll(target, buffer.data(), read)) return CopyBroken;
        if (read == buffer.size() && buffer.size() < kCopyBlock) buffer.resize(kCopyBlock);
    }
}

// The source's attributes and last-write time, set once the content is all
// there. A new file has the archive attribute alone already; any other
// attribute, and every attribute of a replaced file, is set.
static bool finishCopy(HANDLE target, const FILE_BASIC_INFO& source, bool asNew) {
    FILE_BASIC_INFO finished = {};  // times and attributes left at 0 stay as they are
    finished.LastWriteTime = source.LastWriteTime;
    DWORD attributes = source.FileAttributes & ~FILE_ATTRIBUTE_DIRECTORY;
    if (!asNew || (attributes & ~(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL))) {
        finished.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    }
    return SetFileInformationByHandle(target, FileBasicInfo, &finished, sizeof finished) != FALSE;
}

// The Wine ways: the content, then the source's attributes and last-write
// time, set last, so that a copy cut short by anything (a kill included)
// never carries the source's time. A copy that did not end leaves no target:
// it is deleted through its own handle. `asNew`: the target is created only
// if no item has its name (TargetExists else).
static CopyOutcome copyByBlocks(const wchar_t* longSource, const wchar_t* longTarget,
                                const std::atomic<bool>* keepGoing, bool asNew) {
    HANDLE source = openItem(longSource, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
    if (source == INVALID_HANDLE_VALUE) return isLockError(GetLastError()) ? SourceLocked : CopyBroken;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(source, FileBasicInfo, &basic, sizeof basic)) {
        CloseHandle(source);
        return CopyBroken;
    }
    HANDLE target = createUnshared(longTarget, GENERIC_WRITE | DELETE, asNew ? CREATE_NEW : CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (target == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        CloseHandle(source);
        return asNew && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) ? TargetExists : CopyBroken;
    }
    CopyOutcome outcome = copyBlocks(source, target, keepGoing);
    if (outcome == Copied && !finishCopy(target, basic, asNew)) outcome = CopyBroken;
    if (outcome != Copied) markForDeletion(target);
    CloseHandle(target);
    CloseHandle(source);
    return outcome;
}

// Writes the source's content and times into `longTarget` (the path the copy
// is written under).
static CopyOutcome copyContent(const wchar_t* longSource, const wchar_t* longTarget,
                               const std::atomic<bool>* keepGoing, bool asNew) {
    if (wineWays()) return copyByBlocks(longSource, longTarget, keepGoing, asNew);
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
        deleteTreeForGood(target.orEmpty());
    }
}

//--- the version a copy replaces

// The existing target file a copy replaces, once it is out of the way.
struct OldVersion {
    bool inPlace;  // still under the target's name, to be overwritten
    String where;  // where it was put aside (long form), else empty
};

// Takes the existing target file (if any) out of the copy's way: put aside
// when that is set, else made writable where it lies. False when it must not
// be replaced (a link; putting it aside failed: `failure` says why).
static bool clearTheWay(const String& target, const wchar_t* longTarget, OldVersion& old, String& failure) {
    old = OldVersion{false, String()};
    FileFacts facts;
    if (!readFacts(longTarget, facts) || (facts.attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    if (!replaceableInPlace(target, String(longTarget), facts.attributes)) return false;
    if (!makeRoomFor(target, old.where, failure)) return false;
    old.inPlace = old.where.isEmpty();
    // The mirror of a file the source has changed is replaced all the same
    // (and takes the source's attributes with the copy).
    if (old.inPlace && (facts.attributes & kRefusingAttributes)) {
        SetFileAttributesW(longTarget, facts.attributes & ~kRefusingAttributes);
    }
    return true;
}

// A copy that failed: the old version goes back where it was, so that the
// target stays as it was.
static void restoreOldVersion(const OldVersion& old, const String& target) {
    if (!old.where.isEmpty() && !attributesExist(target)) putBack(old.where, target);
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
    OldVersion old;
    if (!clearTheWay(target, longTarget, old, failure)) return CopyRefused;
    CopyOutcome outcome = copyContent(longSource, longTarget, keepGoing, false);
    if (outcome == CopyBroken) removeRemnant(longSource, longTarget, target);
    if (outcome != Copied) restoreOldVersion(old, target);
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

//--- copyItem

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
    logStatus(message, LogInfo);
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
            // checked); when putting it aside failed, no retry replaces it.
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
    if (!toLongPath(source, longSource) || !toLongPath(target, longTarget)) return CopyFailed;
    String targetPath(target);
    // Nothing is written through a link in the target.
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
