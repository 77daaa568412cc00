// How the walk works: each level takes the listing of its source folder and,
// once, of the matching target folder; every file is then decided from the
// two listing entries (names compared ignoring case, the last-write times as
// listed), so a no-op run opens no file. A level knows whether its target
// folder exists: listed, just created by the level above (and so empty, not
// listed), or unknown (created on the first need). No folder is probed twice.
// The listings of the folders the walk enters next are read ahead on threads
// of their own (ListingsAhead.h), both sides.
//
// Paths are mapped as texts: the source root is replaced by the target root.
// Both roots are taken with a trailing backslash, so that the mapping never
// doubles a separator (the \\?\ forms would not collapse one) nor loses one.
//
// Linked folders of the source (junctions, folder links) are walked as the
// folder they show; one that cannot be read, leads back into a folder on the
// way down or shows a place of the configuration (the target folder, a folder
// holding it...) is not entered: a line names it, and the delete
// synchronization keeps its counterpart with everything below it
// (LinkGuard.h). Target folders that are links are never written into.
//
// Copies are carried out by a few threads while the walk goes on (CopyPool.h);
// they stop at their next block once the synchronization is stopped, and
// leave no part of a file behind. A stop waits for the copies under way
// before its abort line, and drops those not started.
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
#include "base/FolderListing.h"
#include "base/FolderTrees.h"
#include "base/Log.h"
#include "base/TargetGuard.h"
#include "config/Exclusions.h"
#include "config/Settings.h"
#include "config/TargetRoot.h"
#include "config/TimeTolerance.h"
#include "sync/CopyPool.h"
#include "sync/LinkGuard.h"
#include "sync/ListingsAhead.h"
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
};

struct Walk {
    String sourceRoot;  // with a trailing backslash
    String targetRoot;  // with a trailing backslash
    WalkRecord* record;  // null when no delete synchronization follows
    ListingsAhead* ahead;
    CopyPool* copies;  // null once a stop has ended them
    std::vector<CopyJob> copiedNew;  // new files copied, to be recorded
    std::unordered_set<std::wstring> added;  // node number, "|", upper-cased name: what the walk put there
    WayDown way;
};

}  // namespace

static std::wstring nameKey(const std::wstring& name) { return caseKey(name.data(), name.size()); }

static bool isLink(const ListedEntry& entry) { return isLinkReparse(entry.attributes, entry.tag); }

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

// An item the walk put into the target folder of `node`; its source
// counterpart is the entry it came from. Returns the node of a folder (-1 for
// a file). What the walk makes is never a link, whatever the source entry is.
static int recordAdded(Walk& walk, int node, const std::wstring& name, bool isFolder) {
    if (!walk.record || node < 0) return -1;
    WalkRecord& record = *walk.record;
    // Two source names equal but for letter case fill one target item.
    if (!walk.added.insert(std::to_wstring(node) + L"|" + nameKey(name)).second) {
        distrustRecord(walk);
        return -1;
    }
    uint32_t item = addRecordItem(record, node, name.c_str(), isFolder, false, true, NodeListed);  // created empty
    return record.nodes[node].items[item].node;
}

// A stop: the copies under way end (cut short), those not started are
// dropped, before the abort line is written.
static void endCopies(Walk& walk, bool all) {
    finishCopies(walk.copies, all, walk.copiedNew);
    walk.copies = nullptr;
}

// A linked source folder that is not entered: said once, and its target
// counterpart is kept with everything below it.
static void keepLinkedFolder(Walk& walk, const String& sourceFolder, LinkVerdict verdict) {
    reportLinkedFolder(sourceFolder, verdict);
    if (!walk.record) return;
    String target = mapToTarget(walk, sourceFolder);
    uint32_t rootLength = walk.targetRoot.length();
    uint32_t length = target.length() > rootLength ? target.length() - rootLength : 0;
    String relative(target.orEmpty() + rootLength, length);
    walk.record->keptFolders.push_back(caseKey(withoutTrailingBackslash(relative)));
}

//--- the target side of a level

static void takeTargetListing(const Walk& walk, Level& level) {
    bool record = recording(walk, level);
    if (record) walk.record->nodes[level.node].state = NodeListed;
    Listing listing = takeListing(walk.ahead, level.targetFolder);
    if (!listing.listed) {
        // Absent (created on the first need) or empty: the record holds what
        // the walk adds. Any other failure the record cannot tell.
        if (record && listing.error != ERROR_PATH_NOT_FOUND && listing.error != ERROR_FILE_NOT_FOUND) {
            distrustRecord(walk);
        }
        return;
    }
    level.targetReady = true;
    for (const ListedEntry& entry : listing.entries) {
        bool folder = isFolderEntry(entry);
        if (folder && isDotEntry(entry.name.c_str())) continue;
        // The archive in the target folder is neither compared nor deleted.
        if (folder && isArchiveEntry(level.targetFolder, entry.name.c_str())) continue;
        uint32_t item = 0;
        if (record) {
            item = addRecordItem(*walk.record, level.node, entry.name.c_str(), folder, isLink(entry), false,
                                 NodeUnlisted);
        }
        TargetEntry& slot = level.targetEntries[nameKey(entry.name)];
        // Two names equal but for letter case (a case-sensitive file system):
        // the walk enters only one of them.
        if (record && slot.item != kNoItem) distrustRecord(walk);
        slot = TargetEntry{folder, entry.lastWrite, item, isLink(entry)};
    }
}

// Asks for the listings of the subfolders this level will enter, in that
// order: each source subfolder and, when the target holds it, its counterpart.
static void listSubfoldersAhead(const Walk& walk, const Level& level, const Listing& source) {
    if (!walk.ahead) return;
    std::vector<String> folders;
    for (const ListedEntry& entry : source.entries) {
        if (!isFolderEntry(entry) || isDotEntry(entry.name.c_str())) continue;
        String subfolder = level.sourceFolder;
        subfolder.append(entry.name.c_str());
        subfolder.appendChar(L'\\');
        if (isTargetFolder(subfolder, walk.targetRoot) || isArchiveEntry(level.targetFolder, entry.name.c_str())) {
            continue;
        }
        folders.push_back(subfolder);
        auto target = level.targetEntries.find(nameKey(entry.name));
        if (target != level.targetEntries.end() && target->second.isFolder && !target->second.isLink) {
            String targetFolder = level.targetFolder;
            targetFolder.append(entry.name.c_str());
            targetFolder.appendChar(L'\\');
            folders.push_back(targetFolder);
        }
    }
    listAhead(walk.ahead, folders);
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
static void syncFile(Walk& walk, Level& level, const ListedEntry& entry) {
    countChecked();
    const wchar_t* name = entry.name.c_str();
    auto found = level.targetEntries.find(nameKey(entry.name));
    bool present = found != level.targetEntries.end();
    bool update = false;
    if (present && !found->second.isFolder) {
        markCounterpart(walk, level, found->second);
        if (sameLastWrite(entry.lastWrite, found->second.lastWrite)) return;
        update = true;
    }
    // A folder of the same name in the target has no time to compare: the
    // copy is announced as one and fails.
    makeTargetReady(level);
    String sourcePath = level.sourceFolder;
    sourcePath.append(name);
    if (isExcluded(sourcePath)) return;

    CopyJob job;
    job.longSource = level.longSource;
    job.longSource.append(name);
    job.longTarget = level.longTarget;
    job.longTarget.append(name);
    job.sourcePath = sourcePath;
    job.update = update;
    job.targetAbsent = !present;
    job.node = !present && recording(walk, level) ? level.node : -1;
    job.name = entry.name;
    job.isFolder = false;
    copyLater(walk.copies, std::move(job), walk.copiedNew);
}

// Makes sure the target subfolder of a folder entry exists; tells the level
// below what it may take for granted about it, and which node records it.
static TargetState ensureTargetSubfolder(Walk& walk, Level& level, const ListedEntry& entry, int& node) {
    node = -1;
    auto found = level.targetEntries.find(nameKey(entry.name));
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
    plainTarget.append(entry.name.c_str());
    String longTarget = level.longTarget;
    longTarget.append(entry.name.c_str());
    if (!linkOnTheWay(plainTarget) && CreateDirectoryW(longTarget.orEmpty(), nullptr)) {
        node = recording(walk, level) ? recordAdded(walk, level.node, entry.name, true) : -1;
        return TargetCreated;
    }
    // Whatever stands there now was not listed: the record cannot tell it.
    if (recording(walk, level)) distrustRecord(walk);
    return TargetUnknown;
}

static int syncLevel(Walk& walk, const String& folder, TargetState targetState, int node, bool linked);

// One folder entry: create its target folder top-down, then walk it.
// Returns false when a stop found after the listing's first entry ends the level.
static bool syncSubfolder(Walk& walk, Level& level, const ListedEntry& entry, bool firstEntry) {
    String subfolder = level.sourceFolder;
    subfolder.append(entry.name.c_str());
    subfolder.appendChar(L'\\');
    if (isTargetFolder(subfolder, walk.targetRoot)) return true;
    // Nothing is copied into the archive, wherever it lies.
    if (isArchiveEntry(level.targetFolder, entry.name.c_str())) return true;
    int node;
    TargetState below = ensureTargetSubfolder(walk, level, entry, node);
    if (firstEntry && syncStopRequested()) {
        distrustRecord(walk);
        endCopies(walk, false);
        logStatus(kSyncAbortedAfterFolder, LogInfo);
        return false;
    }
    // A target folder that is a link is not entered: copies into it would
    // land wherever it points, outside the target. The folder's copy is
    // reported as failed.
    auto target = level.targetEntries.find(nameKey(entry.name));
    if (target != level.targetEntries.end() && target->second.isLink) {
        String line(kCopyingTheFile);
        line.append(subfolder);
        line.append(kCopyError);
        logStatus(line, LogError);
        return true;
    }
    bool linked = isLink(entry);
    LinkVerdict verdict = linked ? judgeLinkedFolder(walk.way, subfolder) : LinkWalkable;
    if (verdict != LinkWalkable) {
        keepLinkedFolder(walk, subfolder, verdict);
        return true;
    }
    syncLevel(walk, subfolder, below, node, linked);
    return true;
}

// The entries of a level, with the stop checks between them.
static int syncEntries(Walk& walk, Level& level, const Listing& source) {
    bool firstEntry = true;
    for (const ListedEntry& entry : source.entries) {
        if (!firstEntry && syncStopRequested()) {
            distrustRecord(walk);
            endCopies(walk, false);
            logStatus(kSyncAborted, LogInfo);
            return 0;
        }
        if (isFolderEntry(entry)) {
            if (!isDotEntry(entry.name.c_str()) && !syncSubfolder(walk, level, entry, firstEntry)) return 0;
        } else {
            syncFile(walk, level, entry);
        }
        firstEntry = false;
    }
    return 0;
}

static int syncLevel(Walk& walk, const String& folder, TargetState targetState, int node, bool linked) {
    Listing source = takeListing(walk.ahead, folder);
    if (!source.listed) {
        if (linked) {
            keepLinkedFolder(walk, folder, LinkUnreadable);
        } else if (walk.record) {
            walk.record->sourceUnreadable = true;
        }
        return -1;
    }

    Level level;
    level.sourceFolder = folder;
    level.targetFolder = mapToTarget(walk, folder);
    level.longSource = longPath(level.sourceFolder.orEmpty());
    level.longTarget = longPath(level.targetFolder.orEmpty());
    level.targetReady = targetState == TargetCreated;
    level.node = node;
    if (targetState != TargetCreated) takeTargetListing(walk, level);
    listSubfoldersAhead(walk, level, source);

    stepDown(walk.way, folder);
    int result = syncEntries(walk, level, source);
    stepUp(walk.way);
    return result;
}

static int walkFrom(Walk& walk, const String& folder, int node) {
    walk.ahead = startListingsAhead();
    walk.copies = startCopyPool();
    // Both roots at once.
    listAhead(walk.ahead, {folder, mapToTarget(walk, folder)});
    int result = syncLevel(walk, folder, TargetUnknown, node, false);
    stopListingsAhead(walk.ahead);
    walk.ahead = nullptr;
    endCopies(walk, true);
    for (const CopyJob& job : walk.copiedNew) recordAdded(walk, job.node, job.name, job.isFolder);
    return result;
}

int syncFolder(String folder, String sourceRoot, String targetRoot) {
    Walk walk;
    walk.sourceRoot = withBackslash(sourceRoot);
    walk.targetRoot = withBackslash(targetRoot);
    walk.record = nullptr;
    folder.ensureTrailingBackslash();
    return walkFrom(walk, folder, -1);
}

int syncFolderRecorded(String sourceRoot, String targetRoot, WalkRecord& record) {
    Walk walk;
    walk.sourceRoot = withBackslash(sourceRoot);
    walk.targetRoot = withBackslash(targetRoot);
    walk.record = &record;
    startRecord(record, walk.sourceRoot, walk.targetRoot);
    return walkFrom(walk, walk.sourceRoot, 0);
}
