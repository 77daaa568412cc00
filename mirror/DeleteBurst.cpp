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

void addToBurst(WatchedFolder& folder, const String& target, const String& source) {
    DeleteBurst& burst = folder.mirror.burst;
    burst.deletions.push_back(PendingDeletion{target, source});
    burst.lastAdded = GetTickCount();
}

bool burstPending(const WatchedFolder& folder) { return !folder.mirror.burst.deletions.empty(); }

DWORD burstQuietLeft(const WatchedFolder& folder) {
    const DeleteBurst& burst = folder.mirror.burst;
    if (burst.deletions.empty()) return 0;
    DWORD elapsed = GetTickCount() - burst.lastAdded;
    return elapsed >= kQuietMilliseconds ? 0 : kQuietMilliseconds - elapsed;
}

void dropBurst(WatchedFolder& folder) { folder.mirror.burst.deletions.clear(); }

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
    for (size_t end = key.rfind(L'\\'); end != std::wstring::npos && end > 0; end = key.rfind(L'\\', end - 1)) {
        if (folders.count(key.substr(0, end))) return true;
    }
    return false;
}

//--- the end of a burst

std::vector<String> endBurst(WatchedFolder& folder) {
    std::vector<PendingDeletion> deletions;
    deletions.swap(folder.mirror.burst.deletions);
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
    // when it can count (it would with no other file there).
    bool wait = deletionsMustWait(size.items, size.files, UINT64_MAX);
    if (!wait && deletionsMustWait(size.items, size.files, size.files)) {
        wait = deletionsMustWait(size.items, size.files, filesBelow(targetBase(folder)));
    }
    if (wait) {
        holdDeletions(outermost, settings.sourceFolders.get(static_cast<uint32_t>(folder.index)));
        return targets;
    }
    for (const PendingDeletion& deletion : deletions) targets.push_back(deletion.target);
    return targets;
}
