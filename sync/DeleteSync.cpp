// How it works: the source side is read once into an index of relative paths
// (upper-cased, so letter case is ignored), one set for folders and one for
// files; a target item is kept when its path below the target root is in the
// set of its kind. The index holds every source folder whose target lies in
// or around this target root (two sources may share one), each under the
// relative path its own synchronization gives it.
//
// The target is walked once for both phases, while a helper thread reads the
// source side; the file phase then leaves out the files of removed folders.
//
// An unreadable source is not an empty one: when any listing of the source
// side fails, nothing is deleted.
#include "sync/DeleteSync.h"

#include <string>
#include <unordered_set>
#include <vector>

#include <windows.h>

#include "config/Settings.h"
#include "shell/Log.h"
#include "shell/LogWriter.h"
#include "sync/FolderListing.h"
#include "sync/SyncControl.h"
#include "sync/SyncStop.h"
#include "sync/SyncTexts.h"
#include "text/Paths.h"
#include "text/Text.h"

namespace {

struct CounterpartIndex {
    std::unordered_set<std::wstring> folders;  // upper-cased, relative to the target root
    std::unordered_set<std::wstring> files;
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
// with a backslash or empty). False when any listing failed.
static bool indexTree(const String& folder, const std::wstring& keyPrefix,
                      const String& targetRoot, CounterpartIndex& index) {
    FolderListing listing;
    if (!openListing(listing, folder)) return false;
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
        if (isLinkEntry(entry)) continue;
        if (!indexTree(subfolder, key + L"\\", targetRoot, index)) complete = false;
    } while (nextListingEntry(listing));
    closeListing(listing);
    return complete;
}

static String withBackslash(String text) {
    text.ensureTrailingBackslash();
    return text;
}

static std::wstring keyOf(const String& text) { return caseKey(text.orEmpty(), text.length()); }

static bool startsWithKey(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

static void noteUnreadable(const String& source, CounterpartIndex& index) {
    if (index.unreadable.isEmpty()) index.unreadable = source;
}

// `folder` (ending with a backslash) lies in the source folder `source`, as configured.
static void indexSource(const String& folder, const String& source, const std::wstring& keyPrefix,
                        const String& targetRoot, CounterpartIndex& index) {
    if (!indexTree(folder, keyPrefix, targetRoot, index)) noteUnreadable(source, index);
}

// Another configured source folder whose target root lies in, at or around
// this one: its items are counterparts too, under their own relative paths.
static void indexSharingSource(const String& configured, const String& targetRoot,
                               CounterpartIndex& index) {
    String other = withBackslash(configured);
    std::wstring ours = keyOf(targetRoot);
    std::wstring theirs = keyOf(withBackslash(syncTargetRoot(configured)));
    if (theirs == ours) {
        indexSource(other, configured, std::wstring(), targetRoot, index);
    } else if (startsWithKey(theirs, ours)) {
        // Its target root lies below ours: it and the folders above it stay.
        std::wstring prefix = theirs.substr(ours.size());
        for (size_t end = prefix.find(L'\\'); end != std::wstring::npos;
             end = prefix.find(L'\\', end + 1)) {
            index.folders.insert(prefix.substr(0, end));
        }
        indexSource(other, configured, prefix, targetRoot, index);
    } else if (startsWithKey(ours, theirs)) {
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

static void buildIndex(const String& source, const String& sourceRoot, const String& targetRoot,
                       CounterpartIndex& index) {
    indexSource(sourceRoot, source, std::wstring(), targetRoot, index);
    std::wstring ownKey = keyOf(sourceRoot);
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        String other = settings.sourceFolders.get(i);
        if (keyOf(withBackslash(other)) != ownKey) indexSharingSource(other, targetRoot, index);
    }
}

//--- the target side

namespace {

// The target tree from one walk: folders in pre-order, and the files with
// the folder each lies in (-1: the target root itself).
struct TargetTree {
    std::vector<String> folders;
    std::vector<int> folderParents;
    std::vector<String> files;
    std::vector<int> fileParents;
};

enum FolderOutcome : char { FolderKept, FolderRemoved, FolderRemovalFailed };

}  // namespace

static void collectTargetTree(const String& folder, int parent, TargetTree& tree) {
    FolderListing listing;
    if (!openListing(listing, folder)) return;
    do {
        if (syncStopRequested()) break;  // the caller aborts
        const WIN32_FIND_DATAW& entry = listing.entry;
        if (isFolderEntry(entry) && isDotEntry(entry.cFileName)) continue;
        String path = folder;
        path.append(entry.cFileName);
        if (!isFolderEntry(entry)) {
            tree.files.push_back(std::move(path));
            tree.fileParents.push_back(parent);
            continue;
        }
        int self = static_cast<int>(tree.folders.size());
        tree.folders.push_back(path);
        tree.folderParents.push_back(parent);
        if (isLinkEntry(entry)) continue;  // a link is removed as a link, never walked
        path.appendChar(L'\\');
        collectTargetTree(path, self, tree);
    } while (nextListingEntry(listing));
    closeListing(listing);
}

//--- the two phases

static void abortLine() { logStatus(kSyncAborted, LogInfo); }

static bool hasCounterpart(const String& item, const String& targetRoot,
                           const std::unordered_set<std::wstring>& counterparts) {
    std::wstring key =
        caseKey(item.orEmpty() + targetRoot.length(), item.length() - targetRoot.length());
    return counterparts.count(key) != 0;
}

static void examinedLine(const wchar_t* lineText, size_t index) {
    String line(lineText);
    line.append(uintToText(static_cast<uint32_t>(index)));
    logStatus(line, LogInfo);
}

// Deepest first: the folders from the last to the first. False when stopped.
static bool folderPhase(const TargetTree& tree, const String& targetRoot,
                        const CounterpartIndex& index, std::vector<FolderOutcome>& outcomes) {
    outcomes.assign(tree.folders.size(), FolderKept);
    for (size_t i = tree.folders.size(); i-- > 0;) {
        if (syncStopRequested()) return false;
        examinedLine(kDeleteFolderLine, i);
        if (hasCounterpart(tree.folders[i], targetRoot, index.folders)) continue;
        outcomes[i] = deleteWithRetry(tree.folders[i].orEmpty()) ? FolderRemoved : FolderRemovalFailed;
    }
    return true;
}

// The files still there after the folder phase: none inside a removed
// folder; inside one whose removal failed half-way, those that remain.
static std::vector<const String*> remainingFiles(const TargetTree& tree,
                                                 std::vector<FolderOutcome> outcomes) {
    for (size_t i = 0; i < outcomes.size(); ++i) {  // pre-order: parents come first
        int parent = tree.folderParents[i];
        if (parent >= 0 && outcomes[parent] != FolderKept && outcomes[i] != FolderRemoved) {
            outcomes[i] = outcomes[parent];
        }
    }
    std::vector<const String*> files;
    for (size_t i = 0; i < tree.files.size(); ++i) {
        int parent = tree.fileParents[i];
        FolderOutcome around = parent >= 0 ? outcomes[parent] : FolderKept;
        if (around == FolderRemoved) continue;
        if (around == FolderRemovalFailed &&
            GetFileAttributesW(longPath(tree.files[i].orEmpty()).orEmpty()) == INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        files.push_back(&tree.files[i]);
    }
    return files;
}

static bool filePhase(const std::vector<const String*>& files, const String& targetRoot,
                      const CounterpartIndex& index) {
    for (size_t i = files.size(); i-- > 0;) {
        if (syncStopRequested()) return false;
        examinedLine(kDeleteFileLine, i);
        if (!hasCounterpart(*files[i], targetRoot, index.files)) deleteWithRetry(files[i]->orEmpty());
    }
    return true;
}

//--- reading both sides at once

namespace {

struct IndexJob {
    const String* source;
    const String* sourceRoot;
    const String* targetRoot;
    CounterpartIndex* index;
};

}  // namespace

static DWORD WINAPI indexJobThread(void* parameter) {
    IndexJob* job = static_cast<IndexJob*>(parameter);
    buildIndex(*job->source, *job->sourceRoot, *job->targetRoot, *job->index);
    return 0;
}

// The source index is built on a helper thread while this one walks the
// target: listings cost little processor time, mostly waiting, so the two
// walks overlap almost completely.
static void readBothSides(const String& source, const String& sourceRoot, const String& targetRoot,
                          CounterpartIndex& index, TargetTree& tree) {
    IndexJob job = {&source, &sourceRoot, &targetRoot, &index};
    HANDLE helper = CreateThread(nullptr, 0, indexJobThread, &job, 0, nullptr);
    if (!helper) buildIndex(source, sourceRoot, targetRoot, index);
    collectTargetTree(targetRoot, -1, tree);
    if (helper) {
        WaitForSingleObject(helper, INFINITE);
        CloseHandle(helper);
    }
}

int deleteSync(String sourceRoot, String targetRoot) {
    String source = sourceRoot;  // as configured, for the message
    sourceRoot.ensureTrailingBackslash();
    targetRoot.ensureTrailingBackslash();
    if (syncStopRequested()) return abortLine(), 0;

    CounterpartIndex index;
    TargetTree tree;
    readBothSides(source, sourceRoot, targetRoot, index, tree);
    if (syncStopRequested()) return abortLine(), 0;
    if (!index.unreadable.isEmpty()) {
        String line(kSourceUnreadable);
        line.append(index.unreadable);
        line.append(kSourceUnreadableEnd);
        logStatus(line, LogError);
        return 0;
    }

    std::vector<FolderOutcome> outcomes;
    if (!folderPhase(tree, targetRoot, index, outcomes)) return abortLine(), 0;
    if (syncStopRequested()) return abortLine(), 0;
    if (!filePhase(remainingFiles(tree, outcomes), targetRoot, index)) return abortLine(), 0;
    return 0;
}
