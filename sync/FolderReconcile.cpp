// How it works: the source folder is listed first; a listing that fails
// (the folder is gone, or held by another program) ends the reconciliation
// before anything is deleted, since an unreadable source is not an empty one.
// The target folder is listed next (or created when it is missing: nothing is
// created while the target folder itself is gone, see createFolderTree). Each
// source entry is then decided against the target entry of the same name,
// letter case ignored, from the two listings alone; the target entries that
// no source entry claimed are the extra ones.
//
// Writes and deletions go through the shared file operations, so they never
// reach through a link in the target, and what they delete or replace goes to
// the archive when one is set; the archive itself, when it lies in the target
// folder, is passed over. A linked source folder is created but never entered
// (as the full walk does).
#include "sync/FolderReconcile.h"

#include <string>
#include <unordered_map>
#include <vector>

#include <windows.h>

#include "base/Archive.h"
#include "base/CopyEngine.h"
#include "base/Deletion.h"
#include "base/FolderListing.h"
#include "base/FolderTrees.h"
#include "base/HeldDeletions.h"
#include "base/ItemAccess.h"
#include "base/Log.h"
#include "config/Exclusions.h"
#include "config/Settings.h"
#include "config/TargetRoot.h"
#include "sync/SyncStop.h"
#include "sync/SyncTexts.h"
#include "text/LetterCase.h"
#include "text/Paths.h"
#include "text/Text.h"

namespace {

struct Entry {
    std::wstring name;
    bool isFolder;
    bool isLink;
    FILETIME lastWrite;
    uint64_t size;
    bool claimed;  // a source entry of the same name and kind was seen
};

typedef std::unordered_map<std::wstring, Entry> Entries;  // upper-cased name -> entry

}  // namespace

static Entry entryOf(const WIN32_FIND_DATAW& data) {
    Entry entry;
    entry.name = data.cFileName;
    entry.isFolder = isFolderEntry(data);
    entry.isLink = isLinkEntry(data);
    entry.lastWrite = data.ftLastWriteTime;
    entry.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry.claimed = false;
    return entry;
}

// The entries of a folder in listing order; false when it cannot be listed
// (`error` says why).
static bool listFolder(const String& folder, std::vector<Entry>& entries, DWORD& error) {
    FolderListing listing;
    if (!openListing(listing, folder)) {
        error = listing.error;
        return false;
    }
    do {
        if (isDotEntry(listing.entry.cFileName)) continue;
        entries.push_back(entryOf(listing.entry));
    } while (nextListingEntry(listing));
    closeListing(listing);
    error = 0;
    return true;
}

static String child(const String& folder, const std::wstring& name) {
    String path = withBackslash(folder);
    path.append(name.c_str());
    return path;
}

//--- lines

static void copiedLine(const String& source) {
    logStatus(joinTexts({kFileStart, source.orEmpty(), kCopiedEnd}), LogInfo);
}

static void notCopiedLine(const String& source, const String& target) {
    logLine(joinTexts({kFileErrorStart, source.orEmpty(), kNotCopiedIn, target.orEmpty()}), LogError);
}

static void deletedLine(const String& target) {
    logStatus(joinTexts({kFileStart, target.orEmpty(), kFileDeletedEnd}), LogInfo);
}

static void notDeletedLine(const String& target) {
    logLine(joinTexts({kFileErrorStart, target.orEmpty(), kNotDeletedEnd}), LogError);
}

//--- other sources sharing the target

bool otherSourceMapsTo(const String& targetPath, int sourceIndex) {
    uint32_t count = settings.sourceFolders.count();
    if (count < 2) return false;
    String own = sourceIndex >= 0 && static_cast<uint32_t>(sourceIndex) < count
                     ? withBackslash(settings.sourceFolders.get(static_cast<uint32_t>(sourceIndex)))
                     : String();
    String item = withBackslash(targetPath);
    std::wstring itemKey = caseKey(item);
    for (uint32_t i = 0; i < count; ++i) {
        if (static_cast<int>(i) == sourceIndex) continue;
        String other = withBackslash(settings.sourceFolders.get(i));
        if (!own.isEmpty() && caseKey(other) == caseKey(own)) continue;  // the same folder twice
        String root = withBackslash(targetRootOf(other));
        std::wstring rootKey = caseKey(root);
        if (isAtOrBelow(rootKey.c_str(), itemKey.c_str())) return true;  // its target root lies at or below the item
        if (!isAtOrBelow(itemKey.c_str(), rootKey.c_str())) continue;
        // Without the trailing backslash: the long form of a path does not drop one.
        String counterpart = other;
        counterpart.append(String(item.orEmpty() + root.length(), item.length() - root.length() - 1));
        if (attributesExist(counterpart)) return true;
    }
    return false;
}

DeleteOutcome deleteUnshared(const String& targetPath, int sourceIndex, ReconcileTally& tally) {
    // A held deletion is the user's to apply, and a folder around one goes
    // only with it.
    if (heldPlaceOf(targetPath) != NotHeld) return ItemKept;
    if (!otherSourceMapsTo(targetPath, sourceIndex)) {
        if (deleteWithRetry(targetPath.orEmpty())) {
            ++tally.deleted;
            deletedLine(targetPath);
            return ItemDeleted;
        }
        ++tally.failed;
        notDeletedLine(targetPath);
        return ItemNotDeleted;
    }
    // Another source holds the item: what lies below it goes item by item.
    std::vector<Entry> entries;
    DWORD error = 0;
    if (probePath(targetPath) != PathFolder || !listFolder(targetPath, entries, error)) return ItemKept;
    DeleteOutcome outcome = ItemKept;
    for (const Entry& entry : entries) {
        if (entry.isLink && entry.isFolder) {
            // Never entered: deleted whole (the link itself) unless shared.
            if (otherSourceMapsTo(child(targetPath, entry.name), sourceIndex)) continue;
        }
        if (deleteUnshared(child(targetPath, entry.name), sourceIndex, tally) == ItemNotDeleted) {
            outcome = ItemNotDeleted;
        }
    }
    return outcome;
}

//--- files

bool fileUpToDate(const String& sourceFile, const String& targetFile) {
    WIN32_FILE_ATTRIBUTE_DATA source;
    WIN32_FILE_ATTRIBUTE_DATA target;
    if (!GetFileAttributesExW(longPath(sourceFile.orEmpty()).orEmpty(), GetFileExInfoStandard, &source) ||
        !GetFileAttributesExW(longPath(targetFile.orEmpty()).orEmpty(), GetFileExInfoStandard, &target)) {
        return false;
    }
    if ((source.dwFileAttributes | target.dwFileAttributes) & FILE_ATTRIBUTE_DIRECTORY) return false;
    return CompareFileTime(&source.ftLastWriteTime, &target.ftLastWriteTime) == 0 &&
           source.nFileSizeHigh == target.nFileSizeHigh && source.nFileSizeLow == target.nFileSizeLow;
}

static bool copyFile(const String& source, const String& target, ReconcileTally& tally) {
    String longSource = longPath(source.orEmpty());
    String longTarget = longPath(target.orEmpty());
    if (copyFileOver(longSource.orEmpty(), longTarget.orEmpty())) {
        ++tally.copied;
        copiedLine(source);
        return true;
    }
    ++tally.failed;
    notCopiedLine(source, target);
    return false;
}

//--- the folder

static bool stopped(const ReconcileOptions& options, ReconcileTally& tally) {
    if (!options.stoppable || !syncStopRequested()) return false;
    tally.incomplete = true;
    return true;
}

// Makes room for an item of the other kind; false when the old one stays.
static bool clearedForOtherKind(const String& target, const ReconcileOptions& options,
                                ReconcileTally& tally) {
    if (!options.deletes) {
        ++tally.failed;
        return false;
    }
    return deleteUnshared(target, options.sourceIndex, tally) == ItemDeleted;
}

static void reconcileSubfolder(const String& source, const String& target, const Entry& entry,
                               Entry* existing, const ReconcileOptions& options, ReconcileTally& tally) {
    if (isTargetFolder(withBackslash(source), withBackslash(target))) return;
    if (existing && existing->isFolder) {
        existing->claimed = true;
        // A link on either side is never entered.
        if (!options.recursive || entry.isLink || existing->isLink) return;
        reconcileFolder(source, target, options, tally);
        return;
    }
    if (existing && !clearedForOtherKind(target, options, tally)) return;
    if (existing) existing->claimed = true;
    if (!createFolderTree(withBackslash(target).orEmpty())) {
        ++tally.failed;
        notCopiedLine(withBackslash(source), withBackslash(target));
        return;
    }
    copiedLine(withBackslash(source));
    if (entry.isLink) return;
    // New in the target: copied whole, whatever the options.
    ReconcileOptions whole = options;
    whole.deletes = false;
    whole.recursive = true;
    reconcileFolder(source, target, whole, tally);
}

static void reconcileFile(const String& source, const String& target, const Entry& entry,
                          Entry* existing, const ReconcileOptions& options, ReconcileTally& tally) {
    if (existing && !existing->isFolder) {
        existing->claimed = true;
        if (CompareFileTime(&entry.lastWrite, &existing->lastWrite) == 0 && entry.size == existing->size) {
            return;
        }
    }
    if (isExcluded(source)) {
        if (existing) existing->claimed = true;  // a counterpart all the same
        return;
    }
    if (existing && existing->isFolder) {
        if (!clearedForOtherKind(target, options, tally)) return;
        existing->claimed = true;
    }
    copyFile(source, target, tally);
}

bool reconcileFolder(const String& sourceFolder, const String& targetFolder,
                     const ReconcileOptions& options, ReconcileTally& tally) {
    if (stopped(options, tally)) return false;
    std::vector<Entry> sources;
    DWORD error = 0;
    if (!listFolder(sourceFolder, sources, error)) {
        tally.incomplete = true;
        return false;
    }
    std::vector<Entry> targetList;
    if (!listFolder(targetFolder, targetList, error)) {
        bool absent = error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND;
        if (!absent || !createFolderTree(withBackslash(targetFolder).orEmpty())) {
            tally.incomplete = true;
            return false;
        }
    }
    Entries targets;
    for (Entry& entry : targetList) {
        // The archive in the target folder is neither compared nor deleted.
        if (entry.isFolder && isArchiveEntry(withBackslash(targetFolder), entry.name.c_str())) continue;
        targets.emplace(caseKey(entry.name), entry);
    }
    targetList.clear();

    uint32_t failedBefore = tally.failed;
    for (const Entry& entry : sources) {
        if (stopped(options, tally)) return false;
        auto found = targets.find(caseKey(entry.name));
        Entry* existing = found == targets.end() ? nullptr : &found->second;
        // Nothing is copied into the archive, wherever it lies.
        if (isArchiveEntry(withBackslash(targetFolder), entry.name.c_str())) continue;
        String source = child(sourceFolder, entry.name);
        String target = child(targetFolder, existing ? existing->name : entry.name);
        if (entry.isFolder) {
            reconcileSubfolder(source, target, entry, existing, options, tally);
        } else {
            reconcileFile(source, target, entry, existing, options, tally);
        }
    }
    if (options.deletes) {
        for (auto& item : targets) {
            if (item.second.claimed) continue;
            if (stopped(options, tally)) return false;
            deleteUnshared(child(targetFolder, item.second.name), options.sourceIndex, tally);
        }
    }
    return tally.failed == failedBefore && !tally.incomplete;
}
