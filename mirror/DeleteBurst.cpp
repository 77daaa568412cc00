#include "mirror/DeleteBurst.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/FolderListing.h"
#include "base/HeldDeletions.h"
#include "config/Settings.h"
#include "mirror/FolderBases.h"
#include "text/LetterCase.h"
#include "text/Paths.h"

// How long a burst lasts after its last "del" record: the notifications of
// one mass delete come within moments, but a loaded machine can hold the
// watcher back for a second.
static const DWORD kQuietMilliseconds = 2000;

namespace {

struct BurstSize {
    uint64_t items;
    uint64_t files;
};

typedef std::unordered_set<std::wstring> Keys;

}  // namespace

//--- path keys

static std::wstring keyOf(const String& relativePath) { return pathKey(relativePath.orEmpty()); }

// Counts the key in, and every folder above it.
static void countIn(const std::wstring& key, PathCounts& items, PathCounts& above) {
    ++items[key];
    for (const std::wstring& folder : folderKeysAbove(key)) ++above[folder];
}

static void countOut(const std::wstring& key, PathCounts& items, PathCounts& above) {
    auto drop = [](PathCounts& counts, const std::wstring& k) {
        auto found = counts.find(k);
        if (found != counts.end() && --found->second <= 0) counts.erase(found);
    };
    drop(items, key);
    for (const std::wstring& folder : folderKeysAbove(key)) drop(above, folder);
}

// The key is one of the items, lies below one, or has one below it.
static bool meets(const std::wstring& key, const PathCounts& items, const PathCounts& above) {
    if (items.empty()) return false;
    if (items.count(key) || above.count(key)) return true;
    for (const std::wstring& folder : folderKeysAbove(key)) {
        if (items.count(folder)) return true;
    }
    return false;
}

static bool meetsAny(const std::vector<String>& relativePaths, const PathCounts& items, const PathCounts& above) {
    if (items.empty()) return false;
    for (const String& path : relativePaths) {
        if (meets(keyOf(path), items, above)) return true;
    }
    return false;
}

//--- the burst

void addToBurst(WatchedFolder& folder, const String& relativePath, const String& target, const String& source) {
    DeleteBurst& burst = folder.mirror.burst;
    burst.deletions.push_back(PendingDeletion{target, source});
    countIn(keyOf(relativePath), burst.deleted, burst.aboveDeleted);
    burst.lastAdded = GetTickCount();
}

bool burstPending(const WatchedFolder& folder) { return !folder.mirror.burst.deletions.empty(); }

DWORD burstQuietLeft(const WatchedFolder& folder) {
    const DeleteBurst& burst = folder.mirror.burst;
    if (burst.deletions.empty()) return 0;
    // A delete still queued belongs to the burst, however long it waited
    // there behind a slow copy.
    if (folder.queuedDeletes > 0 && folder.queue && folder.queue->count() > 0) return kQuietMilliseconds;
    DWORD elapsed = GetTickCount() - burst.lastAdded;
    return elapsed >= kQuietMilliseconds ? 0 : kQuietMilliseconds - elapsed;
}

static void clearDeletions(DeleteBurst& burst) {
    burst.deletions.clear();
    burst.deleted.clear();
    burst.aboveDeleted.clear();
}

void dropBurst(WatchedFolder& folder) {
    DeleteBurst& burst = folder.mirror.burst;
    clearDeletions(burst);
    burst.waiting.clear();
    burst.waited.clear();
    burst.aboveWaited.clear();
}

//--- the records that wait

bool meetsBurst(const WatchedFolder& folder, const std::vector<String>& relativePaths) {
    const DeleteBurst& burst = folder.mirror.burst;
    return meetsAny(relativePaths, burst.deleted, burst.aboveDeleted);
}

bool meetsWaiting(const WatchedFolder& folder, const std::vector<String>& relativePaths) {
    const DeleteBurst& burst = folder.mirror.burst;
    return meetsAny(relativePaths, burst.waited, burst.aboveWaited);
}

void waitForBurst(WatchedFolder& folder, const String& record, const std::vector<String>& relativePaths) {
    DeleteBurst& burst = folder.mirror.burst;
    WaitingRecord waiting{record, {}};
    for (const String& path : relativePaths) {
        waiting.keys.push_back(keyOf(path));
        countIn(waiting.keys.back(), burst.waited, burst.aboveWaited);
    }
    burst.waiting.push_back(waiting);
}

bool recordsWaiting(const WatchedFolder& folder) { return !folder.mirror.burst.waiting.empty(); }

String takeWaitingRecord(WatchedFolder& folder) {
    DeleteBurst& burst = folder.mirror.burst;
    if (burst.waiting.empty()) return String();
    WaitingRecord oldest = burst.waiting.front();
    burst.waiting.pop_front();
    for (const std::wstring& key : oldest.keys) countOut(key, burst.waited, burst.aboveWaited);
    return oldest.record;
}

//--- the size of a burst

static DWORD attributesOf(const String& path) {
    return GetFileAttributesW(longPath(path.orEmpty()).orEmpty());
}

static bool isFolderItem(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Counts what lies below a folder (links listed, never entered), each item once.
static void countBelow(const String& folder, Keys& seen, BurstSize& size) {
    FolderListing listing;
    if (!openListing(listing, folder)) return;
    do {
        const WIN32_FIND_DATAW& entry = listing.entry;
        if (isDotEntry(entry.cFileName)) continue;
        String path = withBackslash(folder);
        path.append(entry.cFileName);
        if (!seen.insert(caseKey(withoutTrailingBackslash(path))).second) continue;
        ++size.items;
        if (!isFolderEntry(entry)) {
            ++size.files;
        } else if (!isLinkEntry(entry)) {
            countBelow(path, seen, size);
        }
    } while (nextListingEntry(listing));
    closeListing(listing);
}

static uint64_t filesBelow(const String& folder) {
    Keys seen;
    BurstSize size = {0, 0};
    countBelow(folder, seen, size);
    return size.files;
}

// True when a folder above the item is itself to be deleted in the burst.
static bool insideAnother(const std::wstring& key, const Keys& folders) {
    for (const std::wstring& folder : folderKeysAbove(key)) {
        if (folders.count(folder)) return true;
    }
    return false;
}

//--- the end of a burst

std::vector<String> endBurst(WatchedFolder& folder) {
    std::vector<PendingDeletion> deletions;
    deletions.swap(folder.mirror.burst.deletions);
    clearDeletions(folder.mirror.burst);
    std::vector<String> targets;
    if (deletions.empty()) return targets;

    // The folders to be deleted, then the outermost items, each with what
    // lies below it: the items the burst would take from the target.
    Keys folders;
    for (const PendingDeletion& deletion : deletions) {
        if (!isFolderItem(attributesOf(deletion.target))) continue;
        folders.insert(caseKey(withoutTrailingBackslash(deletion.target)));
    }
    std::vector<HeldDeletion> outermost;
    Keys seen;
    BurstSize size = {0, 0};
    for (const PendingDeletion& deletion : deletions) {
        std::wstring key = caseKey(withoutTrailingBackslash(deletion.target));
        DWORD attributes = attributesOf(deletion.target);
        if (attributes == INVALID_FILE_ATTRIBUTES || insideAnother(key, folders)) continue;
        if (!seen.insert(key).second) continue;
        BurstSize below = {1, (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0u : 1u};
        if (isFolderItem(attributes)) countBelow(deletion.target, seen, below);
        size.items += below.items;
        size.files += below.files;
        outermost.push_back(HeldDeletion{deletion.target, deletion.source, static_cast<uint32_t>(below.items)});
    }

    // The half of the mirrored files costs a walk of the target root: only
    // when it can count.
    bool wait = deletionsMustWait(size.items, size.files, UINT64_MAX);
    if (!wait && deletionsMayWait(size.items, size.files)) {
        wait = deletionsMustWait(size.items, size.files, filesBelow(targetBase(folder)));
    }
    if (wait) {
        holdDeletions(outermost, settings.sourceFolders.get(static_cast<uint32_t>(folder.index)));
        return targets;
    }
    for (const PendingDeletion& deletion : deletions) targets.push_back(deletion.target);
    return targets;
}
