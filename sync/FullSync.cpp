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
//
// When the delete synchronization follows, the walk keeps a record of the
// target entries it listed or added, each marked when the source folder held
// its counterpart (WalkRecord.h).
#include "sync/FullSync.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include <windows.h>

#include "base/Archive.h"
#include "base/FileOperations.h"
#include "base/FolderListing.h"
#include "base/Log.h"
#include "config/Exclusions.h"
#include "config/Settings.h"
#include "config/TimeTolerance.h"
#include "config/TargetRoot.h"
#include "sync/SyncProgress.h"
#include "sync/SyncStop.h"
#include "sync/SyncTexts.h"
#include "sync/WalkRecord.h"
#include "text/LetterCase.h"
#include "text/Paths.h"

namespace {

enum TargetState { TargetUnknown, TargetListed, TargetCreated };

const uint32_t kNoItem = 0xFFFFFFFFu;

struct TargetEntry {
    bool isFolder;
    FILETIME lastWrite;
    uint32_t item = kNoItem;  // its entry in the record
    bool isLink = false;      // a junction or symbolic link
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
    int node;                 // the target folder's node in the record; -1: not recorded
    std::unordered_set<std::wstring> added;  // upper-cased names the walk put there
};

struct Walk {
    String sourceRoot;  // with a trailing backslash
    String targetRoot;  // with a trailing backslash
    WalkRecord* record;  // null when no delete synchronization follows
};

}  // namespace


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

//--- the record

static bool recording(const Walk& walk, const Level& level) { return walk.record && level.node >= 0; }

static void distrustRecord(const Walk& walk) {
    if (walk.record) walk.record->usable = false;
}

static void markCounterpart(const Walk& walk, const Level& level, const TargetEntry& found) {
    if (recording(walk, level)) walk.record->nodes[level.node].items[found.item].hasCounterpart = true;
}

// An item the walk put into the target; its source counterpart is the entry
// it came from. Returns the node of a folder (-1 for a file or a link).
static int recordAdded(const Walk& walk, Level& level, const WIN32_FIND_DATAW& entry) {
    if (!recording(walk, level)) return -1;
    WalkRecord& record = *walk.record;
    // Two source names equal but for letter case fill one target item.
    if (!level.added.insert(caseKey(entry.cFileName, wcslen(entry.cFileName))).second) {
        distrustRecord(walk);
        return -1;
    }
    uint32_t item = addRecordItem(record, level.node, entry.cFileName, isFolderEntry(entry),
                                  isLinkEntry(entry), true, NodeListed);  // created empty
    return record.nodes[level.node].items[item].node;
}

//--- the target side of a level

static void listTargetFolder(const Walk& walk, Level& level) {
    bool record = recording(walk, level);
    if (record) walk.record->nodes[level.node].state = NodeListed;
    FolderListing listing;
    if (!openListing(listing, level.targetFolder)) {
        // Absent (created on the first need) or empty: the record holds what
        // the walk adds. Any other failure the record cannot tell.
        if (record && listing.error != ERROR_PATH_NOT_FOUND && listing.error != ERROR_FILE_NOT_FOUND) {
            distrustRecord(walk);
        }
        return;
    }
    level.targetReady = true;
    do {
        const WIN32_FIND_DATAW& entry = listing.entry;
        if (isDotEntry(entry.cFileName)) continue;
        // The archive in the target folder is neither compared nor deleted.
        if (isFolderEntry(entry) && isArchiveEntry(level.targetFolder, entry.cFileName)) continue;
        uint32_t item = 0;
        if (record) {
            item = addRecordItem(*walk.record, level.node, entry.cFileName, isFolderEntry(entry),
                                 isLinkEntry(entry), false, NodeUnlisted);
        }
        TargetEntry& slot = level.targetEntries[caseKey(entry.cFileName, wcslen(entry.cFileName))];
        // Two names equal but for letter case (a case-sensitive file system):
        // the walk enters only one of them.
        if (record && slot.item != kNoItem) distrustRecord(walk);
        slot = TargetEntry{isFolderEntry(entry), entry.ftLastWriteTime, item, isLinkEntry(entry)};
    } while (nextListingEntry(listing));
    closeListing(listing);
}

// The target folder of a level must exist before anything is put into it.
static void makeTargetReady(Level& level) {
    if (level.targetReady) return;
    createFolderTree(level.targetFolder.orEmpty());
    level.targetReady = true;  // tried once; a failure shows in the copies
}

static uint64_t timeValue(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Within what the target's file system keeps (exactly, but for FAT drives).
static bool sameLastWrite(const FILETIME& a, const FILETIME& b) {
    if (settings.timeTolerance <= 0) return CompareFileTime(&a, &b) == 0;
    return sameTimeWithin(timeValue(a), timeValue(b), settings.timeTolerance);
}

// The file decision and, when needed, the copy and its status line.
static void syncFile(const Walk& walk, Level& level, const WIN32_FIND_DATAW& entry) {
    countChecked();
    const wchar_t* name = entry.cFileName;
    auto found = level.targetEntries.find(caseKey(name, wcslen(name)));
    bool present = found != level.targetEntries.end();
    bool update = false;
    if (present && !found->second.isFolder) {
        markCounterpart(walk, level, found->second);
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
    bool copied = copyFileOver(longSource.orEmpty(), longTarget.orEmpty());
    if (copied) countCopied(update);
    if (copied && !present) recordAdded(walk, level, entry);

    String line(update ? kUpdatingTheFile : kCopyingTheFile);
    line.append(sourcePath);
    line.append(copied ? kCopyOk : (update ? kUpdateError : kCopyError));
    logStatus(line, (update && copied) ? LogInfo : LogError);
}

// Makes sure the target subfolder of a folder entry exists; tells the level
// below what it may take for granted about it, and which node records it.
static TargetState ensureTargetSubfolder(const Walk& walk, Level& level, const WIN32_FIND_DATAW& entry,
                                         int& node) {
    node = -1;
    const wchar_t* name = entry.cFileName;
    auto found = level.targetEntries.find(caseKey(name, wcslen(name)));
    if (found != level.targetEntries.end()) {
        // Present already; a file of that name makes the copies below fail
        // and has no counterpart in the source.
        if (found->second.isFolder) {
            markCounterpart(walk, level, found->second);
            if (recording(walk, level)) node = walk.record->nodes[level.node].items[found->second.item].node;
        }
        return TargetUnknown;
    }
    makeTargetReady(level);
    String plainTarget = level.targetFolder;
    plainTarget.append(name);
    String longTarget = level.longTarget;
    longTarget.append(name);
    if (!linkOnTheWay(plainTarget) && CreateDirectoryW(longTarget.orEmpty(), nullptr)) {
        node = recordAdded(walk, level, entry);
        return TargetCreated;
    }
    // Whatever stands there now was not listed: the record cannot tell it.
    if (recording(walk, level)) distrustRecord(walk);
    return TargetUnknown;
}

static int syncLevel(const Walk& walk, const String& folder, TargetState targetState, int node);

// One folder entry: create its target folder top-down, then walk it.
// Returns false when a stop found after the listing's first entry ends the level.
static bool syncSubfolder(const Walk& walk, Level& level, const WIN32_FIND_DATAW& entry,
                          bool firstEntry) {
    String subfolder = level.sourceFolder;
    subfolder.append(entry.cFileName);
    subfolder.appendChar(L'\\');
    if (isTargetFolder(subfolder, walk.targetRoot)) return true;
    // Nothing is copied into the archive, wherever it lies.
    if (isArchiveEntry(level.targetFolder, entry.cFileName)) return true;
    int node;
    TargetState below = ensureTargetSubfolder(walk, level, entry, node);
    if (firstEntry && syncStopRequested()) {
        distrustRecord(walk);
        logStatus(kSyncAbortedAfterFolder, LogInfo);
        return false;
    }
    // A linked source folder is not entered: a target folder recorded for it
    // stays unlisted, its content without counterparts.
    if (isLinkEntry(entry)) return true;
    // Nor is a target folder that is a link: copies into it would land
    // wherever it points, outside the target. The folder's copy is reported
    // as failed.
    auto target = level.targetEntries.find(caseKey(entry.cFileName, wcslen(entry.cFileName)));
    if (target != level.targetEntries.end() && target->second.isLink) {
        String line(kCopyingTheFile);
        line.append(subfolder);
        line.append(kCopyError);
        logStatus(line, LogError);
        return true;
    }
    syncLevel(walk, subfolder, below, node);
    return true;
}

static int syncLevel(const Walk& walk, const String& folder, TargetState targetState, int node) {
    FolderListing listing;
    if (!openListing(listing, folder)) {
        if (walk.record) walk.record->sourceUnreadable = true;
        return -1;
    }

    Level level;
    level.sourceFolder = folder;
    level.targetFolder = mapToTarget(walk, folder);
    level.longSource = longPath(level.sourceFolder.orEmpty());
    level.longTarget = longPath(level.targetFolder.orEmpty());
    level.targetReady = targetState == TargetCreated;
    level.node = node;
    if (targetState != TargetCreated) listTargetFolder(walk, level);

    bool firstEntry = true;
    do {
        if (!firstEntry && syncStopRequested()) {
            closeListing(listing);
            distrustRecord(walk);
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
            syncFile(walk, level, entry);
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
    walk.record = nullptr;
    folder.ensureTrailingBackslash();
    return syncLevel(walk, folder, TargetUnknown, -1);
}

int syncFolderRecorded(String sourceRoot, String targetRoot, WalkRecord& record) {
    Walk walk;
    walk.sourceRoot = withBackslash(sourceRoot);
    walk.targetRoot = withBackslash(targetRoot);
    walk.record = &record;
    startRecord(record, walk.sourceRoot, walk.targetRoot);
    return syncLevel(walk, walk.sourceRoot, TargetUnknown, 0);
}
