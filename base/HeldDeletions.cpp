// How it works: what is held lives in one list, in the order it came, with
// an index of its target items and of every folder above them (path keys),
// so that the walks ask in a few lookups whether an item is held or holds
// held items. The apply takes the whole list at once; until it has ended its
// items still count as held (nothing else deletes them meanwhile) and stay in
// held.txt, so that a crash in the middle of it loses none. held.txt is
// written after every change, under the same lock: one line per held item,
// items*source folder*target item*source counterpart (no path holds a "*").
#include "base/HeldDeletions.h"

#include <cwchar>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <windows.h>

#include "base/BaseTexts.h"
#include "base/Deletion.h"
#include "base/FolderListing.h"
#include "base/FolderTrees.h"
#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/StateFile.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "text/LetterCase.h"
#include "text/Paths.h"
#include "text/StringList.h"
#include "text/Text.h"

// A handful of files: half of the mirrored files counts for a source that has more.
static const uint64_t kFewFiles = 10;

static const wchar_t kFieldSeparator = L'*';

// Set once at start-up, before any worker starts; only read afterwards.
static int32_t deleteLimit = 0;

namespace {

struct HeldEntry {
    HeldDeletion deletion;
    String sourceFolder;  // as configured, for the lines
};

}  // namespace

// Filled by the processors, the synchronization and the start-up, taken by
// the menu's commands (the UI thread or the apply worker); heldGuard guards
// all of it, and the writes of held.txt.
static std::mutex heldGuard;
static std::vector<HeldEntry> held;      // in the order it came
static std::vector<HeldEntry> applying;  // taken by the apply, until it has ended
static std::unordered_set<std::wstring> heldKeys;         // the target items of both
static std::unordered_map<std::wstring, int> heldAbove;   // every folder above them
static String heldFile;                                   // empty: not kept

void setDeleteLimit(int32_t limit) { deleteLimit = limit; }

bool deleteLimitOn() { return deleteLimit > 0; }

bool deletionsMustWait(uint64_t items, uint64_t files, uint64_t mirroredFiles) {
    if (!deleteLimitOn()) return false;
    if (items > static_cast<uint64_t>(deleteLimit)) return true;
    return mirroredFiles > kFewFiles && files * 2 > mirroredFiles;
}

bool deletionsMayWait(uint64_t items, uint64_t files) {
    // The fewest mirrored files that count: more than a handful, and at least these.
    return deletionsMustWait(items, files, files > kFewFiles ? files : kFewFiles + 1);
}

void setHeldDeletionsFile(const String& path) {
    std::lock_guard<std::mutex> hold(heldGuard);
    heldFile = path;
}

static String numberText(uint64_t value) {
    return String(std::to_wstring(static_cast<unsigned long long>(value)).c_str());
}

static std::wstring keyOf(const String& target) { return pathKey(target.orEmpty()); }

//--- the index (heldGuard held)

static void indexEntry(const HeldEntry& entry) {
    std::wstring key = keyOf(entry.deletion.target);
    heldKeys.insert(key);
    for (const std::wstring& folder : folderKeysAbove(key)) ++heldAbove[folder];
}

static void reindex() {
    heldKeys.clear();
    heldAbove.clear();
    for (const HeldEntry& entry : held) indexEntry(entry);
    for (const HeldEntry& entry : applying) indexEntry(entry);
}

static bool heldAtOrAbove(const std::wstring& key) {
    if (heldKeys.count(key)) return true;
    for (const std::wstring& folder : folderKeysAbove(key)) {
        if (heldKeys.count(folder)) return true;
    }
    return false;
}

static uint64_t countItems(const std::vector<HeldEntry>& entries) {
    uint64_t items = 0;
    for (const HeldEntry& entry : entries) items += entry.deletion.items;
    return items;
}

//--- held.txt (heldGuard held)

static String entryLine(const HeldEntry& entry) {
    String line = numberText(entry.deletion.items);
    for (const String* field : {&entry.sourceFolder, &entry.deletion.target, &entry.deletion.source}) {
        line.appendChar(kFieldSeparator);
        line.append(*field);
    }
    return line;
}

static bool parseEntry(const String& line, HeldEntry& entry) {
    uint32_t position = 0;
    std::optional<String> items = nextToken(line.text(), kFieldSeparator, position);
    std::optional<String> sourceFolder = nextToken(line.text(), kFieldSeparator, position);
    std::optional<String> target = nextToken(line.text(), kFieldSeparator, position);
    std::optional<String> source = nextToken(line.text(), kFieldSeparator, position);
    if (!items || items->isEmpty() || !sourceFolder || sourceFolder->isEmpty() || !target || target->isEmpty()) {
        return false;
    }
    if (nextToken(line.text(), kFieldSeparator, position)) return false;
    wchar_t* end = nullptr;
    unsigned long long count = wcstoull(items->orEmpty(), &end, 10);
    if (*end != L'\0' || items->charAt(0) < L'0' || items->charAt(0) > L'9' || count == 0 || count > UINT32_MAX) {
        return false;
    }
    entry.deletion = HeldDeletion{*target, source ? *source : String(), static_cast<uint32_t>(count)};
    entry.sourceFolder = *sourceFolder;
    return true;
}

// 0, or the error that kept the file from being written.
static DWORD saveHeld() {
    if (heldFile.isEmpty()) return 0;
    std::vector<String> lines;
    for (const std::vector<HeldEntry>* entries : {&applying, &held}) {
        for (const HeldEntry& entry : *entries) lines.push_back(entryLine(entry));
    }
    return writeStateFile(heldFile, lines);
}

// Logged once while the saves keep failing, and again after one worked.
static bool saveFailureShown = false;

static void reportSave(DWORD error, const String& file) {
    if (!error) {
        saveFailureShown = false;
        return;
    }
    if (saveFailureShown) return;
    saveFailureShown = true;
    logLine(joinTexts({kHeldFileNotSaved, file.orEmpty(), kHeldFileError, numberText(error).orEmpty(),
                       kHeldFileNotSavedEnd}),
            LogError);
}

//--- holding

// The icon at rest: grey while something is held, blue again once nothing is
// (the simulation's and a synchronization's own icons are left as they are).
static void showTargetState() {
    if (!simulation) setTrayIcon(IconNormal);
}

// Adds one deletion (heldGuard held): in place of the same item, not at all
// inside a held folder, and in place of the held items inside it.
static void addEntry(const HeldEntry& entry) {
    std::wstring key = keyOf(entry.deletion.target);
    if (heldKeys.count(key) || heldAbove.count(key)) {  // seldom: the list is walked
        std::vector<HeldEntry> kept;
        for (const HeldEntry& other : held) {
            if (!isAtOrBelow(keyOf(other.deletion.target).c_str(), key.c_str())) kept.push_back(other);
        }
        held.swap(kept);
        held.push_back(entry);
        reindex();
        return;
    }
    if (heldAtOrAbove(key)) return;
    held.push_back(entry);
    indexEntry(entry);
}

void holdDeletions(const std::vector<HeldDeletion>& deletions, const String& sourceFolder) {
    uint64_t items = 0;
    uint64_t total = 0;
    DWORD saved = 0;
    String file;
    {
        std::lock_guard<std::mutex> hold(heldGuard);
        for (const HeldDeletion& deletion : deletions) {
            items += deletion.items;
            addEntry(HeldEntry{deletion, sourceFolder});
        }
        total = countItems(held) + countItems(applying);
        deletionsWaiting = true;
        saved = saveHeld();
        file = heldFile;
    }
    logLine(joinTexts({kHeldBefore, numberText(items).orEmpty(), kHeldMiddle, sourceFolder.orEmpty(),
                       kHeldAfter}),
            LogInfo);
    reportSave(saved, file);
    showTargetState();
    // After the icon, which would otherwise show the balloon a second time.
    SYSTEMTIME now;
    GetLocalTime(&now);
    String balloon = joinTexts({kHeldBalloonBefore, numberText(total).orEmpty(), kHeldBalloonAfter});
    showBalloon(formatLogLine(now, balloon.orEmpty()).orEmpty());
}

uint64_t heldItemCount() {
    std::lock_guard<std::mutex> hold(heldGuard);
    return countItems(held) + countItems(applying);
}

HeldPlace heldPlaceOf(const String& target) {
    std::wstring key = keyOf(target);
    std::lock_guard<std::mutex> hold(heldGuard);
    if (heldKeys.empty()) return NotHeld;
    if (heldAtOrAbove(key)) return HeldItem;
    return heldAbove.count(key) ? HoldsHeldItems : NotHeld;
}

//--- the last session's

namespace {

// What the file held for one source folder, in its order.
struct SourceGroup {
    String sourceFolder;
    std::vector<HeldDeletion> fitting;
    uint64_t droppedItems = 0;
};

}  // namespace

static void droppedLine(const wchar_t* middle, uint64_t count, const String& what, const wchar_t* after) {
    logLine(joinTexts({kHeldDroppedBefore, numberText(count).orEmpty(), middle, what.orEmpty(), after}), LogInfo);
}

uint64_t restoreHeldDeletions(HeldDeletionFits fits) {
    String file;
    {
        std::lock_guard<std::mutex> hold(heldGuard);
        file = heldFile;
    }
    std::vector<String> lines;
    DWORD error = 0;
    if (file.isEmpty()) return 0;
    if (!readStateFile(file, lines, error)) {
        logLine(joinTexts({kHeldFileUnreadable, file.orEmpty(), kHeldFileError, numberText(error).orEmpty(),
                           kHeldFileErrorEnd}),
                LogError);
        return 0;
    }
    std::vector<SourceGroup> groups;
    uint64_t unreadable = 0;
    for (const String& line : lines) {
        HeldEntry entry;
        if (!parseEntry(line, entry)) {
            ++unreadable;
            continue;
        }
        SourceGroup* group = nullptr;
        for (SourceGroup& known : groups) {
            if (caseKey(known.sourceFolder) == caseKey(entry.sourceFolder)) group = &known;
        }
        if (!group) {
            groups.push_back(SourceGroup{entry.sourceFolder, {}, 0});
            group = &groups.back();
        }
        if (fits(entry.deletion, entry.sourceFolder)) {
            group->fitting.push_back(entry.deletion);
        } else {
            group->droppedItems += entry.deletion.items;
        }
    }
    uint64_t restored = 0;
    for (const SourceGroup& group : groups) {
        if (group.droppedItems) droppedLine(kHeldDroppedMiddle, group.droppedItems, group.sourceFolder, kHeldDroppedAfter);
        if (group.fitting.empty()) continue;
        holdDeletions(group.fitting, group.sourceFolder);
        for (const HeldDeletion& deletion : group.fitting) restored += deletion.items;
    }
    if (unreadable) droppedLine(kHeldLinesDroppedMiddle, unreadable, file, kHeldLinesDroppedAfter);
    // What was dropped leaves the file too.
    if (restored == 0 && !lines.empty()) {
        DWORD saved = 0;
        {
            std::lock_guard<std::mutex> hold(heldGuard);
            saved = saveHeld();
        }
        reportSave(saved, file);
    }
    return restored;
}

//--- applying and discarding

// Moves what is held to `applying` (still counted as held).
static std::vector<HeldEntry> takeForApplying() {
    std::lock_guard<std::mutex> hold(heldGuard);
    applying.insert(applying.end(), held.begin(), held.end());
    held.clear();
    return applying;
}

// The apply has ended: what it left untouched is held again, first, and the
// rest is no longer held.
static void endApplying(size_t untouchedFrom, const std::vector<HeldEntry>& taken) {
    DWORD saved = 0;
    String file;
    {
        std::lock_guard<std::mutex> hold(heldGuard);
        std::vector<HeldEntry> again(taken.begin() + static_cast<long>(untouchedFrom), taken.end());
        again.insert(again.end(), held.begin(), held.end());
        held.swap(again);
        applying.clear();
        reindex();
        deletionsWaiting = !held.empty();
        saved = saveHeld();
        file = heldFile;
    }
    reportSave(saved, file);
    showTargetState();
}

// Everything below `target` that `source` has no item of the same kind for;
// neither side's links are entered.
static void removeWhatSourceLacks(const String& target, const String& source, HeldOutcome& outcome) {
    std::vector<WIN32_FIND_DATAW> entries;
    FolderListing listing;
    if (!openListing(listing, target)) return;
    do {
        if (!isDotEntry(listing.entry.cFileName)) entries.push_back(listing.entry);
    } while (nextListingEntry(listing));
    closeListing(listing);
    for (const WIN32_FIND_DATAW& entry : entries) {
        if (exitRequested) return;
        String targetItem = withBackslash(target);
        targetItem.append(entry.cFileName);
        String sourceItem = withBackslash(source);
        sourceItem.append(entry.cFileName);
        DWORD sourceAttributes = GetFileAttributesW(longPath(sourceItem.orEmpty()).orEmpty());
        bool folder = isFolderEntry(entry);
        bool there = sourceAttributes != INVALID_FILE_ATTRIBUTES &&
                     ((sourceAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
        if (there) {
            if (folder && !isLinkEntry(entry) && !(sourceAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                removeWhatSourceLacks(targetItem, sourceItem, outcome);
            }
            continue;
        }
        uint64_t items = 1;
        if (folder && !isLinkEntry(entry)) {
            StringList files;
            StringList folders;
            if (collectTree(targetItem.orEmpty(), files, folders) == 0) items += files.count() + folders.count();
        }
        (deleteWithRetry(targetItem.orEmpty()) ? outcome.deleted : outcome.failed) += items;
    }
}

static void applyOne(const HeldDeletion& deletion, HeldOutcome& outcome) {
    DWORD sourceAttributes = deletion.source.isEmpty()
                                 ? INVALID_FILE_ATTRIBUTES
                                 : GetFileAttributesW(longPath(deletion.source.orEmpty()).orEmpty());
    if (sourceAttributes == INVALID_FILE_ATTRIBUTES) {
        if (!attributesExist(deletion.target) || deleteWithRetry(deletion.target.orEmpty())) {
            outcome.deleted += deletion.items;  // gone already, or now
        } else {
            outcome.failed += deletion.items;
        }
        return;
    }
    // Back in the source: a folder made again keeps only what the source has.
    DWORD targetAttributes = GetFileAttributesW(longPath(deletion.target.orEmpty()).orEmpty());
    bool bothFolders = targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & sourceAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                       !((targetAttributes | sourceAttributes) & FILE_ATTRIBUTE_REPARSE_POINT);
    HeldOutcome below = {0, 0, 0};
    if (bothFolders) removeWhatSourceLacks(deletion.target, deletion.source, below);
    outcome.deleted += below.deleted;
    outcome.failed += below.failed;
    uint64_t gone = below.deleted + below.failed;
    outcome.kept += deletion.items > gone ? deletion.items - gone : 0;
}

HeldOutcome applyHeldDeletions() {
    std::vector<HeldEntry> taken = takeForApplying();
    HeldOutcome outcome = {0, 0, 0};
    size_t done = 0;
    for (; done < taken.size() && !exitRequested; ++done) applyOne(taken[done].deletion, outcome);
    logLine(joinTexts({kAppliedBefore, numberText(outcome.deleted).orEmpty(), kAppliedDeleted,
                       numberText(outcome.failed).orEmpty(), kAppliedFailed,
                       numberText(outcome.kept).orEmpty(), kAppliedKept}),
            LogInfo);
    endApplying(done, taken);
    return outcome;
}

uint64_t discardHeldDeletions() {
    uint64_t items = 0;
    DWORD saved = 0;
    String file;
    {
        std::lock_guard<std::mutex> hold(heldGuard);
        items = countItems(held);
        held.clear();
        reindex();
        deletionsWaiting = !applying.empty();
        saved = saveHeld();
        file = heldFile;
    }
    logLine(joinTexts({kDiscardedBefore, numberText(items).orEmpty(), kDiscardedAfter}), LogInfo);
    reportSave(saved, file);
    showTargetState();
    return items;
}
