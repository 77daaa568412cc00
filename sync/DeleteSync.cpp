// How it works: both phases run on a record of the target tree (WalkRecord.h)
// in which every entry says whether it has a counterpart. After a full walk
// the record is the walk's own: each target folder was listed once, beside
// its source folder, and only the folders the walk did not enter (without a
// counterpart, so on their way out) are listed here. Run on its own, the
// operation lists the whole target into a record and decides each entry from
// an index of the source (relative paths upper-cased, so letter case is
// ignored; one set for folders, one for files).
//
// Source folders whose target roots lie in or around this one (two sources
// may share one) are indexed too, each under the relative path its own
// synchronization gives it: an entry one of them holds stays.
//
// The folder phase walks the folders in pre-order from the last; the file
// phase then leaves out the files of removed folders.
//
// An unreadable source is not an empty one: when any listing of the source
// side fails, nothing is deleted. Linked folders of a source are indexed as
// the folders they show; one that cannot be read or leads back into a folder
// above it keeps its counterpart and everything below it (LinkGuard.h).
//
// The target folders still unknown are listed ahead on threads of their own
// (ListingsAhead.h), and the file phase's removals are carried out by a few
// threads while the phase goes on, a few files behind it (RemovalPool.h).
#include "sync/DeleteSync.h"

#include <string>
#include <unordered_set>
#include <vector>

#include <windows.h>

#include "base/Archive.h"
#include "base/Deletion.h"
#include "base/FolderListing.h"
#include "base/HeldDeletions.h"
#include "base/Log.h"
#include "config/Settings.h"
#include "config/TargetRoot.h"
#include "sync/LinkGuard.h"
#include "sync/ListingsAhead.h"
#include "sync/RemovalPool.h"
#include "sync/SyncProgress.h"
#include "sync/SyncStop.h"
#include "sync/SyncTexts.h"
#include "text/LetterCase.h"
#include "text/Paths.h"
#include "text/Text.h"

namespace {

struct CounterpartIndex {
    std::unordered_set<std::wstring> folders;  // upper-cased, relative to the target root
    std::unordered_set<std::wstring> files;
    std::vector<std::wstring> kept;  // folders kept with everything below (linked folders not entered)
    String unreadable;  // the first source folder a listing of which failed
};

}  // namespace

//--- collectors

// Walks below `folder`, appending folders or files; -1 when `folder` itself
// cannot be listed (a subfolder that cannot be listed is left out).
static int collectBelow(const String& folder, StringList& list, bool wantFolders) {
    FolderListing listing;
    if (!openListing(listing, folder)) return -1;
    do {
        const WIN32_FIND_DATAW& entry = listing.entry;
        if (isFolderEntry(entry)) {
            if (isDotEntry(entry.cFileName)) continue;
            String path = folder;
            path.append(entry.cFileName);
            if (wantFolders) list.append(path);
            if (isLinkEntry(entry)) continue;
            path.appendChar(L'\\');
            collectBelow(path, list, wantFolders);
        } else if (!wantFolders) {
            String path = folder;
            path.append(entry.cFileName);
            list.append(path);
        }
    } while (nextListingEntry(listing));
    closeListing(listing);
    return 0;
}

int collectFolders(const String& folder, StringList& list) { return collectBelow(folder, list, true); }

int collectFiles(const String& folder, StringList& list) { return collectBelow(folder, list, false); }

//--- the source index

// Indexes everything below `folder` under `keyPrefix` (upper-cased, ending
// with a backslash or empty). False when any listing failed (but that of a
// linked folder, whose counterpart is kept instead).
static bool indexTree(const String& folder, const std::wstring& keyPrefix, const String& targetRoot,
                      WayDown& way, CounterpartIndex& index) {
    FolderListing listing;
    if (!openListing(listing, folder)) return false;
    stepDown(way, folder);
    bool complete = true;
    do {
        if (syncStopRequested()) break;  // the caller aborts
        const WIN32_FIND_DATAW& entry = listing.entry;
        if (isFolderEntry(entry) && isDotEntry(entry.cFileName)) continue;
        std::wstring key = keyPrefix + caseKey(entry.cFileName, wcslen(entry.cFileName));
        if (!isFolderEntry(entry)) {
            index.files.insert(key);
            continue;
        }
        String subfolder = folder;
        subfolder.append(entry.cFileName);
        subfolder.appendChar(L'\\');
        // The target inside a source is not part of it (the full walk skips it too).
        if (isTargetFolder(subfolder, targetRoot)) continue;
        index.folders.insert(key);
        bool linked = isLinkEntry(entry);
        if (linked && judgeLinkedFolder(way, subfolder) != LinkWalkable) {
            index.kept.push_back(key);
            continue;
        }
        if (!indexTree(subfolder, key + L"\\", targetRoot, way, index)) {
            if (linked) {
                index.kept.push_back(key);
            } else {
                complete = false;
            }
        }
    } while (nextListingEntry(listing));
    closeListing(listing);
    stepUp(way);
    return complete;
}


static void noteUnreadable(const String& source, CounterpartIndex& index) {
    if (index.unreadable.isEmpty()) index.unreadable = source;
}

// `folder` (ending with a backslash) lies in the source folder `source`, as configured.
static void indexSource(const String& folder, const String& source, const std::wstring& keyPrefix,
                        const String& targetRoot, CounterpartIndex& index) {
    WayDown way;
    if (!indexTree(folder, keyPrefix, targetRoot, way, index)) noteUnreadable(source, index);
}

// Another configured source folder whose target root lies in, at or around
// this one: its items are counterparts too, under their own relative paths.
static void indexSharingSource(const String& configured, const String& targetRoot,
                               CounterpartIndex& index) {
    String other = withBackslash(configured);
    std::wstring ours = caseKey(targetRoot);
    std::wstring theirs = caseKey(withBackslash(targetRootOf(configured)));
    if (theirs == ours) {
        indexSource(other, configured, std::wstring(), targetRoot, index);
    } else if (isAtOrBelow(theirs.c_str(), ours.c_str())) {
        // Its target root lies below ours: it and the folders above it stay.
        std::wstring prefix = theirs.substr(ours.size());
        for (size_t end = prefix.find(L'\\'); end != std::wstring::npos;
             end = prefix.find(L'\\', end + 1)) {
            index.folders.insert(prefix.substr(0, end));
        }
        indexSource(other, configured, prefix, targetRoot, index);
    } else if (isAtOrBelow(ours.c_str(), theirs.c_str())) {
        // Ours lies below its target root: only its matching subfolder counts.
        if (GetFileAttributesW(longPath(other.orEmpty()).orEmpty()) == INVALID_FILE_ATTRIBUTES) {
            noteUnreadable(configured, index);
            return;
        }
        String subfolder = other;
        subfolder.append(String(targetRoot.orEmpty() + theirs.size(), targetRoot.length() - theirs.size()));
        DWORD attributes = GetFileAttributesW(longPath(subfolder.orEmpty()).orEmpty());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;  // absent
            noteUnreadable(configured, index);
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            indexSource(subfolder, configured, std::wstring(), targetRoot, index);
        }
    }
}

// The index of the other source folders, and of this one unless its full walk
// has already marked the counterparts.
static void buildIndex(const String& source, const String& sourceRoot, const String& targetRoot,
                       bool withOwnSource, CounterpartIndex& index) {
    if (withOwnSource) indexSource(sourceRoot, source, std::wstring(), targetRoot, index);
    std::wstring ownKey = caseKey(sourceRoot);
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        String other = settings.sourceFolders.get(i);
        if (caseKey(withBackslash(other)) != ownKey) indexSharingSource(other, targetRoot, index);
    }
}

//--- the target side

// Lists every target folder the record does not know yet, and what lies
// below it, as the collectors would; linked folders are never entered. A
// folder that cannot be listed has no known content.
// The nodes from `first` on that are still to be listed, to be read ahead.
static void listUnlistedAhead(ListingsAhead* ahead, const WalkRecord& record, size_t first) {
    std::vector<String> folders;
    for (size_t node = first; node < record.nodes.size(); ++node) {
        if (record.nodes[node].state == NodeUnlisted) folders.push_back(record.nodes[node].path);
    }
    listAhead(ahead, folders, false);
}

static void listUnlistedFolders(WalkRecord& record) {
    ListingsAhead* ahead = startListingsAhead();
    listUnlistedAhead(ahead, record, 0);
    for (size_t node = 0; node < record.nodes.size(); ++node) {  // grows as folders are found
        if (record.nodes[node].state != NodeUnlisted) continue;
        record.nodes[node].state = NodeListed;
        Listing listing = takeListing(ahead, record.nodes[node].path);
        if (!listing.listed) continue;
        size_t known = record.nodes.size();
        for (const ListedEntry& entry : listing.entries) {
            if (syncStopRequested()) break;  // the caller aborts
            bool folder = isFolderEntry(entry);
            if (folder && isDotEntry(entry.name.c_str())) continue;
            // The archive in the target folder is never deleted.
            if (folder && isArchiveEntry(record.nodes[node].path, entry.name.c_str())) continue;
            addRecordItem(record, static_cast<int>(node), entry.name.c_str(), folder,
                          isLinkReparse(entry.attributes, entry.tag), false, NodeUnlisted);
        }
        if (syncStopRequested()) break;
        listUnlistedAhead(ahead, record, known);
    }
    stopListingsAhead(ahead);
}

// `key` is one of the kept folders or lies below one.
static bool isKept(const std::wstring& key, const std::vector<std::wstring>& kept) {
    for (const std::wstring& folder : kept) {
        if (isAtOrBelow(key.c_str(), folder.c_str())) return true;
    }
    return false;
}

// Marks the entries that one of the indexed source folders holds, and those
// kept below a linked folder that could not be entered.
static void markFromIndex(WalkRecord& record, const CounterpartIndex& index) {
    std::vector<std::wstring> kept = index.kept;
    kept.insert(kept.end(), record.keptFolders.begin(), record.keptFolders.end());
    if (index.folders.empty() && index.files.empty() && kept.empty()) return;
    uint32_t rootLength = record.targetRoot.length();
    for (RecordNode& node : record.nodes) {
        std::wstring prefix = caseKey(node.path.orEmpty() + rootLength, node.path.length() - rootLength);
        for (RecordItem& item : node.items) {
            if (item.hasCounterpart) continue;
            std::wstring key = prefix + caseKey(node.names.data() + item.nameStart, item.nameLength);
            item.hasCounterpart = (item.isFolder ? index.folders : index.files).count(key) != 0 ||
                                  (!kept.empty() && isKept(key, kept));
        }
    }
}

namespace {

struct IndexJob {
    const String* source;
    const String* sourceRoot;
    const String* targetRoot;
    bool withOwnSource;
    CounterpartIndex* index;
};

}  // namespace

static DWORD WINAPI indexJobThread(void* parameter) {
    IndexJob* job = static_cast<IndexJob*>(parameter);
    buildIndex(*job->source, *job->sourceRoot, *job->targetRoot, job->withOwnSource, *job->index);
    return 0;
}

// The source index is built on a helper thread while this one lists the
// target folders still unknown: listings cost little processor time, mostly
// waiting, so the two overlap almost completely.
static void readBothSides(const String& source, WalkRecord& record, bool withOwnSource,
                          CounterpartIndex& index) {
    IndexJob job = {&source, &record.sourceRoot, &record.targetRoot, withOwnSource, &index};
    HANDLE helper = CreateThread(nullptr, 0, indexJobThread, &job, 0, nullptr);
    if (!helper) indexJobThread(&job);
    listUnlistedFolders(record);
    if (helper) {
        WaitForSingleObject(helper, INFINITE);
        CloseHandle(helper);
    }
}

//--- the two phases

namespace {

// An entry of the record in the order the collectors list them; `parent` is
// the position of the folder it lies in among the folders (-1: the target root).
struct Examined {
    int node;
    uint32_t item;
    int parent;
};

struct TargetLists {
    std::vector<Examined> folders;  // pre-order
    std::vector<Examined> files;    // each folder's files where the folder is listed
};

enum FolderOutcome : char { FolderKept, FolderRemoved, FolderRemovalFailed };

}  // namespace

static void collectLists(const WalkRecord& record, int node, int parent, TargetLists& lists) {
    const RecordNode& folder = record.nodes[node];
    for (uint32_t i = 0; i < folder.items.size(); ++i) {
        const RecordItem& item = folder.items[i];
        if (!item.isFolder) {
            lists.files.push_back(Examined{node, i, parent});
            continue;
        }
        int self = static_cast<int>(lists.folders.size());
        lists.folders.push_back(Examined{node, i, parent});
        if (item.node >= 0) collectLists(record, item.node, self, lists);
    }
}

static const RecordItem& itemOf(const WalkRecord& record, const Examined& examined) {
    return record.nodes[examined.node].items[examined.item];
}

static void abortLine() { logStatus(kSyncAborted, LogInfo); }

static void examinedLine(const wchar_t* lineText, size_t index) {
    String line(lineText);
    line.append(uintToText(static_cast<uint32_t>(index)));
    logStatus(line, LogInfo);
}

// Deepest first: the folders from the last to the first. False when stopped.
static bool folderPhase(const WalkRecord& record, const TargetLists& lists,
                        std::vector<FolderOutcome>& outcomes) {
    outcomes.assign(lists.folders.size(), FolderKept);
    for (size_t i = lists.folders.size(); i-- > 0;) {
        if (syncStopRequested()) return false;
        examinedLine(kDeleteFolderLine, i);
        const Examined& folder = lists.folders[i];
        if (itemOf(record, folder).hasCounterpart) continue;
        String path = recordItemPath(record, folder.node, folder.item);
        outcomes[i] = deleteWithRetry(path.orEmpty()) ? FolderRemoved : FolderRemovalFailed;
        if (outcomes[i] == FolderRemoved) countDeleted();
    }
    return true;
}

// The files still there after the folder phase: none inside a removed
// folder; inside one whose removal failed half-way, those that remain.
static std::vector<Examined> remainingFiles(const WalkRecord& record, const TargetLists& lists,
                                            std::vector<FolderOutcome> outcomes) {
    for (size_t i = 0; i < outcomes.size(); ++i) {  // pre-order: parents come first
        int parent = lists.folders[i].parent;
        if (parent >= 0 && outcomes[parent] != FolderKept && outcomes[i] != FolderRemoved) {
            outcomes[i] = outcomes[parent];
        }
    }
    std::vector<Examined> files;
    files.reserve(lists.files.size());
    for (const Examined& file : lists.files) {
        FolderOutcome around = file.parent >= 0 ? outcomes[file.parent] : FolderKept;
        if (around == FolderRemoved) continue;
        if (around == FolderRemovalFailed &&
            GetFileAttributesW(longPath(recordItemPath(record, file.node, file.item).orEmpty()).orEmpty()) ==
                INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        files.push_back(file);
    }
    return files;
}

static bool filePhase(const WalkRecord& record, const std::vector<Examined>& files) {
    RemovalPool* pool = startRemovalPool();
    for (size_t i = files.size(); i-- > 0;) {
        if (syncStopRequested()) {
            finishRemovals(pool, false);
            return false;
        }
        examinedLine(kDeleteFileLine, i);
        if (itemOf(record, files[i]).hasCounterpart) continue;
        removeLater(pool, recordItemPath(record, files[i].node, files[i].item));
    }
    finishRemovals(pool, true);
    return !syncStopRequested();  // a stop meanwhile left the last few removals out
}

//--- held deletions

// Held items wait for the user, whatever this run finds: each is kept with
// everything below it. True when a folder the run would delete holds some:
// the run then holds its deletions with them rather than make them.
static bool keepHeldItems(WalkRecord& record) {
    if (heldItemCount() == 0) return false;
    bool aroundHeld = false;
    for (size_t node = 0; node < record.nodes.size(); ++node) {
        std::vector<RecordItem>& items = record.nodes[node].items;
        for (uint32_t i = 0; i < items.size(); ++i) {
            if (items[i].hasCounterpart) continue;
            HeldPlace place = heldPlaceOf(recordItemPath(record, static_cast<int>(node), i));
            if (place == HeldItem) items[i].hasCounterpart = true;
            if (place == HoldsHeldItems) aroundHeld = true;
        }
    }
    return aroundHeld;
}

//--- too many deletions at once

// What the phases would delete, as held deletions: each folder without a
// counterpart that lies in none such (with everything below it), and each
// file without one in a folder that stays. Held instead of made when there
// are too many, or always (`hold`); true then.
static bool heldAsTooMany(const String& source, const WalkRecord& record, const TargetLists& lists, bool hold) {
    std::vector<int> removedAround(lists.folders.size(), -1);  // the outermost removed folder at or around
    std::vector<size_t> entryOf(lists.folders.size(), 0);
    std::vector<HeldDeletion> deletions;
    uint64_t files = 0;
    auto addEntry = [&](const Examined& examined) {
        String target = recordItemPath(record, examined.node, examined.item);
        String counterpart = record.sourceRoot;
        counterpart.append(String(target.orEmpty() + record.targetRoot.length(),
                                  target.length() - record.targetRoot.length()));
        deletions.push_back(HeldDeletion{target, counterpart, 1});
        return deletions.size() - 1;
    };
    for (size_t i = 0; i < lists.folders.size(); ++i) {  // pre-order: parents come first
        int parent = lists.folders[i].parent;
        int around = parent >= 0 ? removedAround[parent] : -1;
        if (around >= 0) {
            removedAround[i] = around;
            ++deletions[entryOf[around]].items;
        } else if (!itemOf(record, lists.folders[i]).hasCounterpart) {
            removedAround[i] = static_cast<int>(i);
            entryOf[i] = addEntry(lists.folders[i]);
        }
    }
    for (const Examined& file : lists.files) {
        int around = file.parent >= 0 ? removedAround[file.parent] : -1;
        if (around >= 0) {
            ++deletions[entryOf[around]].items;
            ++files;
        } else if (!itemOf(record, file).hasCounterpart) {
            addEntry(file);
            ++files;
        }
    }
    uint64_t items = 0;
    for (const HeldDeletion& deletion : deletions) items += deletion.items;
    if (deletions.empty() || (!hold && !deletionsMustWait(items, files, lists.files.size()))) return false;
    holdDeletions(deletions, source);
    return true;
}

//--- the operation

static void unreadableLine(const String& source) {
    String line(kSourceUnreadable);
    line.append(source);
    line.append(kSourceUnreadableEnd);
    logStatus(line, LogError);
}

// `source` as configured, for the message. The own source is indexed unless
// the record's counterparts come from its full walk.
static int deleteFromRecord(const String& source, WalkRecord& record, bool withOwnSource) {
    CounterpartIndex index;
    readBothSides(source, record, withOwnSource, index);
    if (syncStopRequested()) return abortLine(), 0;
    if (!index.unreadable.isEmpty()) return unreadableLine(index.unreadable), 0;
    markFromIndex(record, index);
    bool aroundHeld = keepHeldItems(record);

    TargetLists lists;
    collectLists(record, 0, -1, lists);
    if ((deleteLimitOn() || aroundHeld) && heldAsTooMany(source, record, lists, aroundHeld)) return 0;
    std::vector<FolderOutcome> outcomes;
    if (!folderPhase(record, lists, outcomes)) return abortLine(), 0;
    if (syncStopRequested()) return abortLine(), 0;
    std::vector<Examined> files = remainingFiles(record, lists, outcomes);
    lists = TargetLists();
    if (!filePhase(record, files)) return abortLine(), 0;
    return 0;
}

int deleteSync(String sourceRoot, String targetRoot) {
    String source = sourceRoot;
    if (syncStopRequested()) return abortLine(), 0;
    WalkRecord record;
    startRecord(record, sourceRoot, targetRoot);
    return deleteFromRecord(source, record, true);
}

int deleteSyncAfterWalk(String sourceRoot, String targetRoot, WalkRecord& record) {
    String source = sourceRoot;
    sourceRoot.ensureTrailingBackslash();
    targetRoot.ensureTrailingBackslash();
    bool sameWalk = caseKey(sourceRoot) == caseKey(record.sourceRoot) &&
                    caseKey(targetRoot) == caseKey(record.targetRoot);
    if (!record.usable || !sameWalk) return deleteSync(source, targetRoot);
    if (syncStopRequested()) return abortLine(), 0;
    if (record.sourceUnreadable) return unreadableLine(source), 0;
    return deleteFromRecord(source, record, false);
}
