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
// folder, is passed over. A linked source folder is walked as the folder it
// shows, as the full walk does, once the link guard lets it (LinkGuard.h);
// the guard also judges every linked folder between the configured source
// folder and the folder reconciled, so that a reconciliation asked for a
// link that just arrived (a link to C:\ dropped into the source) copies
// nothing from it. A target folder that is a link is never entered.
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
#include "base/StateFlags.h"
#include "config/Exclusions.h"
#include "config/Settings.h"
#include "config/TargetRoot.h"
#include "sync/LinkGuard.h"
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

static bool linksWalkable(const String& root, const String& path, WayDown& way, String& refused,
                          LinkVerdict& verdict);

// An item below a linked folder that the guard keeps from being walked has a
// counterpart all the same: the target copy of such a folder is left as it is.
static bool belowRefusedLink(const String& root, const String& item) {
    WayDown way;
    String refused;
    LinkVerdict verdict = LinkWalkable;
    return !linksWalkable(root, item, way, refused, verdict);
}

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
        if (attributesExist(counterpart) || belowRefusedLink(other, counterpart)) return true;
    }
    return false;
}

bool goneFromTarget(const String& targetPath) {
    return itemAbsent(targetPath) && attributesExist(settings.targetFolder);
}

DeleteOutcome deleteUnshared(const String& targetPath, int sourceIndex, ReconcileTally& tally) {
    // Deleted already (the records of a burst replayed after the run that
    // removed their items): nothing to do, and no attempts to wait through.
    if (goneFromTarget(targetPath)) return ItemGone;
    // A held deletion is the user's to apply, and a folder around one goes
    // only with it.
    if (heldPlaceOf(targetPath) != NotHeld) return ItemKept;
    if (!otherSourceMapsTo(targetPath, sourceIndex)) {
        if (deleteWithRetry(targetPath.orEmpty())) {
            ++tally.deleted;
            deletedLine(targetPath);
            return ItemDeleted;
        }
        if (goneFromTarget(targetPath)) return ItemGone;  // deleted meanwhile by another hand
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

// A source item listed a moment ago and gone before its copy (renamed or
// deleted meanwhile): nothing failed, but the folder changed under the
// comparison, which is made again.
static bool goneBeforeItsCopy(const String& source, ReconcileTally& tally) {
    if (!itemAbsent(source)) return false;
    tally.incomplete = true;
    return true;
}

//--- the folder

static bool stopped(const ReconcileOptions& options, ReconcileTally& tally) {
    if (!exitRequested && !(options.stopAsked && options.stopAsked())) return false;
    tally.incomplete = true;
    return true;
}

static bool copyFile(const String& source, const String& target, const ReconcileOptions& options,
                     ReconcileTally& tally) {
    String longSource = longPath(source.orEmpty());
    String longTarget = longPath(target.orEmpty());
    if (copyFileOver(longSource.orEmpty(), longTarget.orEmpty(), options.keepCopying)) {
        ++tally.copied;
        copiedLine(source);
        return true;
    }
    // Cut short by a stop: not a failure, the next reconciliation copies it.
    if (stopped(options, tally)) return false;
    if (goneBeforeItsCopy(source, tally)) return false;
    ++tally.failed;
    notCopiedLine(source, target);
    return false;
}

// Makes room for an item of the other kind; false when the old one stays.
static bool clearedForOtherKind(const String& target, const ReconcileOptions& options,
                                ReconcileTally& tally) {
    if (!options.deletes) {
        ++tally.failed;
        return false;
    }
    DeleteOutcome outcome = deleteUnshared(target, options.sourceIndex, tally);
    return outcome == ItemDeleted || outcome == ItemGone;
}

static bool reconcileLevel(const String& sourceFolder, const String& targetFolder, const ReconcileOptions& options,
                           ReconcileTally& tally, WayDown& way);

// A linked source folder is entered only when the guard lets it; else it is
// named, and its target counterpart stays as it is.
static bool mayEnter(const String& source, const Entry& entry, WayDown& way) {
    if (!entry.isLink) return true;
    LinkVerdict verdict = judgeLinkedFolder(way, source);
    if (verdict == LinkWalkable) return true;
    reportLinkedFolder(source, verdict);
    return false;
}

static void reconcileSubfolder(const String& source, const String& target, const Entry& entry,
                               Entry* existing, const ReconcileOptions& options, ReconcileTally& tally,
                               WayDown& way) {
    if (isTargetFolder(withBackslash(source), withBackslash(target))) return;
    if (existing && existing->isFolder) {
        existing->claimed = true;
        // A link in the target is never entered.
        if (!options.recursive || existing->isLink || !mayEnter(source, entry, way)) return;
        reconcileLevel(source, target, options, tally, way);
        return;
    }
    if (existing && !clearedForOtherKind(target, options, tally)) return;
    if (existing) existing->claimed = true;
    if (!createFolderTree(withBackslash(target).orEmpty())) {
        if (goneBeforeItsCopy(source, tally)) return;
        ++tally.failed;
        notCopiedLine(withBackslash(source), withBackslash(target));
        return;
    }
    copiedLine(withBackslash(source));
    if (!mayEnter(source, entry, way)) return;
    // New in the target: copied whole, whatever the options.
    ReconcileOptions whole = options;
    whole.deletes = false;
    whole.recursive = true;
    reconcileLevel(source, target, whole, tally, way);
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
    copyFile(source, target, options, tally);
}

static bool reconcileEntries(const String& sourceFolder, const String& targetFolder, const ReconcileOptions& options,
                             ReconcileTally& tally, WayDown& way);

static bool reconcileLevel(const String& sourceFolder, const String& targetFolder, const ReconcileOptions& options,
                           ReconcileTally& tally, WayDown& way) {
    stepDown(way, withBackslash(sourceFolder));
    bool done = reconcileEntries(sourceFolder, targetFolder, options, tally, way);
    stepUp(way);
    return done;
}

static bool reconcileEntries(const String& sourceFolder, const String& targetFolder, const ReconcileOptions& options,
                             ReconcileTally& tally, WayDown& way) {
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
            reconcileSubfolder(source, target, entry, existing, options, tally, way);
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

//--- the way from the configured source folder

static bool isLinkedFolder(const String& folder) {
    String longForm;
    DWORD attributes;
    DWORD tag;
    return toLongPath(folder.orEmpty(), longForm) && readLinkFacts(longForm, attributes, tag) &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) && isLinkReparse(attributes, tag);
}

// Steps from the configured source folder `root` down towards `path` (below
// it), judging every linked folder on the way, `path` itself included; the
// last step taken is the folder above `path`. False at the first linked
// folder the guard refuses (`refused` names it, `verdict` says why).
static bool linksWalkable(const String& root, const String& path, WayDown& way, String& refused,
                          LinkVerdict& verdict) {
    String top = withBackslash(root);
    String item = withBackslash(path);
    stepDown(way, top);
    const wchar_t* text = item.orEmpty();
    for (uint32_t end = top.length(); end < item.length(); ++end) {
        if (text[end] != L'\\') continue;
        String step(text, end);
        if (isLinkedFolder(step)) {
            verdict = judgeLinkedFolder(way, step);
            if (verdict != LinkWalkable) {
                refused = step;
                return false;
            }
        }
        if (end + 1 < item.length()) stepDown(way, withBackslash(step));
    }
    return true;
}

// The configured source folder `sourceIndex` when `folder` lies below it.
static bool sourceRootAbove(const String& folder, int sourceIndex, String& root) {
    if (sourceIndex < 0 || static_cast<uint32_t>(sourceIndex) >= settings.sourceFolders.count()) return false;
    root = withBackslash(settings.sourceFolders.get(static_cast<uint32_t>(sourceIndex)));
    return isBelow(withBackslash(folder), root);
}

bool reconcileFolder(const String& sourceFolder, const String& targetFolder,
                     const ReconcileOptions& options, ReconcileTally& tally) {
    WayDown way;
    String root;
    // The configured source folder itself is the user's choice, whatever it is.
    if (sourceRootAbove(sourceFolder, options.sourceIndex, root)) {
        String refused;
        LinkVerdict verdict = LinkWalkable;
        if (!linksWalkable(root, sourceFolder, way, refused, verdict)) {
            reportLinkedFolder(refused, verdict);
            return true;  // nothing of it is mirrored
        }
    }
    return reconcileLevel(sourceFolder, targetFolder, options, tally, way);
}
