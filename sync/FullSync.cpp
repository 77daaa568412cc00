// How the walk works: each level lists its source folder and, once, the
// matching target folder; every file is then decided from the two listing
// entries (names compared ignoring case, the last-write times as listed), so
// a no-op run opens no file. A level knows whether its target folder exists:
// listed, just created by the level above (and so empty, not listed), or
// unknown (created on the first need). No folder is probed twice.
//
// Paths are mapped as texts: the source root is replaced by the target root.
// Both roots are taken with a trailing backslash, so that the mapping never
// doubles a separator (the \\?\ forms would not collapse one) nor loses one.
//
// Linked folders (junctions, symbolic links) are created in the target as
// folders but never walked, so that the walk cannot leave the source tree.
#include "sync/FullSync.h"

#include <string>
#include <unordered_map>

#include <windows.h>

#include "config/Exclusions.h"
#include "mirror/FileOperations.h"
#include "shell/Log.h"
#include "sync/FolderListing.h"
#include "sync/SyncStop.h"
#include "sync/SyncTexts.h"
#include "text/Paths.h"

namespace {

enum TargetState { TargetUnknown, TargetListed, TargetCreated };

struct TargetEntry {
    bool isFolder;
    FILETIME lastWrite;
};

typedef std::unordered_map<std::wstring, TargetEntry> TargetEntries;

// One folder level of the walk.
struct Level {
    String sourceFolder;      // plain, with a trailing backslash
    String targetFolder;      // plain, with a trailing backslash
    String longSource;        // long forms, for the copies
    String longTarget;
    TargetEntries targetEntries;  // upper-cased name -> entry
    bool targetReady;         // the target folder exists (or its creation was tried)
};

struct Walk {
    String sourceRoot;  // with a trailing backslash
    String targetRoot;  // with a trailing backslash
};

}  // namespace

static String withBackslash(String text) {
    text.ensureTrailingBackslash();
    return text;
}

// The target folder of a source folder below the source root; a folder that
// does not begin with the source root (ignoring case) maps to the target root.
static String mapToTarget(const Walk& walk, const String& sourceFolder) {
    String target = walk.targetRoot;
    uint32_t rootLength = walk.sourceRoot.length();
    if (sourceFolder.length() >= rootLength &&
        caseKey(sourceFolder.orEmpty(), rootLength) ==
            caseKey(walk.sourceRoot.orEmpty(), rootLength)) {
        target.append(String(sourceFolder.orEmpty() + rootLength, sourceFolder.length() - rootLength));
    }
    return target;
}

static void listTargetFolder(Level& level) {
    FolderListing listing;
    if (!openListing(listing, level.targetFolder)) return;
    level.targetReady = true;
    do {
        const WIN32_FIND_DATAW& entry = listing.entry;
        if (isDotEntry(entry.cFileName)) continue;
        level.targetEntries[caseKey(entry.cFileName, wcslen(entry.cFileName))] =
            TargetEntry{isFolderEntry(entry), entry.ftLastWriteTime};
    } while (nextListingEntry(listing));
    closeListing(listing);
}

// The target folder of a level must exist before anything is put into it.
static void makeTargetReady(Level& level) {
    if (level.targetReady) return;
    createFolderTree(level.targetFolder.orEmpty());
    level.targetReady = true;  // tried once; a failure shows in the copies
}

static bool sameLastWrite(const FILETIME& a, const FILETIME& b) {
    return CompareFileTime(&a, &b) == 0;
}

// The file decision and, when needed, the copy and its status line.
static void syncFile(Level& level, const WIN32_FIND_DATAW& entry) {
    const wchar_t* name = entry.cFileName;
    auto found = level.targetEntries.find(caseKey(name, wcslen(name)));
    bool update = false;
    if (found != level.targetEntries.end() && !found->second.isFolder) {
        if (sameLastWrite(entry.ftLastWriteTime, found->second.lastWrite)) return;
        update = true;
    }
    // A folder of the same name in the target has no time to compare: the
    // copy is announced as one and fails.
    makeTargetReady(level);
    String sourcePath = level.sourceFolder;
    sourcePath.append(name);
    if (isExcluded(sourcePath)) return;

    String longSource = level.longSource;
    longSource.append(name);
    String longTarget = level.longTarget;
    longTarget.append(name);
    bool copied = CopyFileW(longSource.orEmpty(), longTarget.orEmpty(), FALSE) != FALSE;

    String line(update ? kUpdatingTheFile : kCopyingTheFile);
    line.append(sourcePath);
    line.append(copied ? kCopyOk : (update ? kUpdateError : kCopyError));
    logStatus(line, (update && copied) ? LogInfo : LogError);
}

// Makes sure the target subfolder of a folder entry exists; tells the level
// below what it may take for granted about it.
static TargetState ensureTargetSubfolder(Level& level, const WIN32_FIND_DATAW& entry) {
    const wchar_t* name = entry.cFileName;
    auto found = level.targetEntries.find(caseKey(name, wcslen(name)));
    if (found != level.targetEntries.end()) {
        // Present already; a file of that name makes the copies below fail.
        return TargetUnknown;
    }
    makeTargetReady(level);
    String longTarget = level.longTarget;
    longTarget.append(name);
    if (CreateDirectoryW(longTarget.orEmpty(), nullptr)) return TargetCreated;
    return TargetUnknown;
}

static int syncLevel(const Walk& walk, const String& folder, TargetState targetState);

// One folder entry: create its target folder top-down, then walk it.
// Returns false when a stop found after the listing's first entry ends the level.
static bool syncSubfolder(const Walk& walk, Level& level, const WIN32_FIND_DATAW& entry,
                          bool firstEntry) {
    String subfolder = level.sourceFolder;
    subfolder.append(entry.cFileName);
    subfolder.appendChar(L'\\');
    if (isTargetFolder(subfolder, walk.targetRoot)) return true;
    TargetState below = ensureTargetSubfolder(level, entry);
    if (firstEntry && syncStopRequested()) {
        logStatus(kSyncAbortedAfterFolder, LogInfo);
        return false;
    }
    if (isLinkEntry(entry)) return true;
    syncLevel(walk, subfolder, below);
    return true;
}

static int syncLevel(const Walk& walk, const String& folder, TargetState targetState) {
    FolderListing listing;
    if (!openListing(listing, folder)) return -1;

    Level level;
    level.sourceFolder = folder;
    level.targetFolder = mapToTarget(walk, folder);
    level.longSource = longPath(level.sourceFolder.orEmpty());
    level.longTarget = longPath(level.targetFolder.orEmpty());
    level.targetReady = targetState == TargetCreated;
    if (targetState != TargetCreated) listTargetFolder(level);

    bool firstEntry = true;
    do {
        if (!firstEntry && syncStopRequested()) {
            closeListing(listing);
            logStatus(kSyncAborted, LogInfo);
            return 0;
        }
        const WIN32_FIND_DATAW& entry = listing.entry;
        if (isFolderEntry(entry)) {
            if (!isDotEntry(entry.cFileName) && !syncSubfolder(walk, level, entry, firstEntry)) {
                closeListing(listing);
                return 0;
            }
        } else {
            syncFile(level, entry);
        }
        firstEntry = false;
    } while (nextListingEntry(listing));
    closeListing(listing);
    return 0;
}

int syncFolder(String folder, String sourceRoot, String targetRoot) {
    Walk walk;
    walk.sourceRoot = withBackslash(sourceRoot);
    walk.targetRoot = withBackslash(targetRoot);
    folder.ensureTrailingBackslash();
    return syncLevel(walk, folder, TargetUnknown);
}
