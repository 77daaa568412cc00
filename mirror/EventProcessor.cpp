// The event processor.
//
// Its steps never wait: a step that has nothing to do now says how long
// until it may have, so that one pool thread (ProcessorPool.cpp) serves many
// folders, sleeping on their queues' events (set by the appends) together
// with the exit event; an idle folder costs nothing. With records queued it
// takes them one after the other. A record alone in the queue first waits a
// second for the notifications of one change to settle.
#include "mirror/EventProcessor.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "base/CopyEngine.h"
#include "base/FolderTrees.h"
#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/Moves.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "config/Exclusions.h"
#include "config/Settings.h"
#include "base/HeldDeletions.h"
#include "mirror/DeleteBurst.h"
#include "mirror/FolderBases.h"
#include "mirror/MirrorTexts.h"
#include "mirror/TargetHold.h"
#include "monitor/MonitorTexts.h"
#include "sync/FolderReconcile.h"
#include "sync/SyncControl.h"
#include "text/LetterCase.h"
#include "text/Paths.h"
#include "text/Text.h"

static const DWORD kSettleMilliseconds = 1000;

static String joined(const String& base, const String& relativePath) {
    String path(base);
    path.append(relativePath);
    return path;
}

//--- Icon

// After a success: a target that was reported missing is back.
static void targetBackAfterSuccess() {
    if (targetMissing.exchange(false)) setTrayIcon(IconNormal);
}

void checkTargetFolder() {
    if (!attributesExist(settings.targetFolder)) {
        logStatus(kTargetFolderMissing, LogError);
        setTrayIcon(IconTargetMissing);
        targetMissing = true;
    } else {
        targetMissing = false;
        setTrayIcon(IconNormal);
    }
}

//--- Reconciliations

// A folder of one source whose change could not be applied as it came (or
// whose content may have changed unseen): compared with its target folder by
// listings once the queue is quiet, again after a growing pause while it
// keeps failing. Each folder's list (its record's mirror part) is touched by
// its own processor thread only.
static const DWORD kFirstRetryMilliseconds = 2000;
static const DWORD kLongestRetryMilliseconds = 60000;

bool reconciliationsPending(const WatchedFolder& folder) { return folder.mirror.reconciliationCount > 0; }

void markForReconciliation(WatchedFolder& folder, const String& relativeFolder, bool recursive) {
    std::vector<Reconciliation>& marks = folder.mirror.reconciliations;
    String marked = withoutTrailingBackslash(relativeFolder);
    std::wstring key = caseKey(marked);
    ULONGLONG now = GetTickCount64();
    for (Reconciliation& mark : marks) {
        std::wstring markKey = caseKey(mark.folder);
        if (markKey == key || (mark.recursive && isAtOrBelow(key.c_str(), markKey.c_str()))) {
            mark.recursive = mark.recursive || recursive;
            mark.due = now;
            mark.pause = kFirstRetryMilliseconds;
            return;
        }
    }
    // A recursive mark takes in the marks below it.
    if (recursive) {
        std::vector<Reconciliation> kept;
        for (Reconciliation& mark : marks) {
            if (!isAtOrBelow(caseKey(mark.folder).c_str(), key.c_str())) kept.push_back(mark);
        }
        marks.swap(kept);
    }
    marks.push_back(Reconciliation{marked, recursive, now, kFirstRetryMilliseconds});
    folder.mirror.reconciliationCount = static_cast<int>(marks.size());
}

// The relative folder of a record's path: the text before its last backslash.
static String folderOfItem(const String& relativePath) {
    String path = withoutTrailingBackslash(relativePath);
    for (uint32_t i = path.length(); i-- > 0;) {
        if (path.charAt(i) == L'\\') return String(path.orEmpty(), i);
    }
    return String();
}

// The nearest folder, from `relative` up, that the source still holds. False
// when even the source folder is gone (it is away: nothing is decided then).
static bool existingSourceFolder(const WatchedFolder& folder, String& relative, bool& moved) {
    moved = false;
    for (;;) {
        if (probePath(joined(sourceBase(folder), relative)) == PathFolder) return true;
        if (relative.isEmpty()) return false;
        relative = folderOfItem(relative);
        moved = true;
    }
}

static bool reconcileMark(const WatchedFolder& folder, const Reconciliation& mark) {
    String relative = mark.folder;
    bool moved = false;
    if (!existingSourceFolder(folder, relative, moved)) return false;
    ReconcileOptions options;
    // With a deletion limit, only a synchronization (which holds a mass
    // deletion) or a live burst deletes: a reconciliation copies.
    options.deletes = !skipDeleteSync && !deleteLimitOn();
    options.recursive = mark.recursive && !moved;
    options.sourceIndex = folder.index;
    // A run that begins makes it give way (it is tried again after), and so
    // does the shutdown.
    options.stopAsked = recordsHeld;
    options.keepCopying = nullptr;
    ReconcileTally tally;
    String source = joined(sourceBase(folder), relative);
    String target = joined(targetBase(folder), relative);
    bool done = reconcileFolder(source, target, options, tally);
    if (tally.failed) checkTargetFolder();
    return done;
}

// Runs the first reconciliation that is due, once the queue has been quiet
// for the settle time. Returns how long to wait for the next one (INFINITE:
// none left; 0: one ran).
static DWORD runDueReconciliation(WatchedFolder& folder) {
    std::vector<Reconciliation>& marks = folder.mirror.reconciliations;
    if (marks.empty()) return INFINITE;
    ULONGLONG now = GetTickCount64();
    ULONGLONG quietAt = folder.lastEventTick + kSettleMilliseconds;
    ULONGLONG soonest = ~0ull;
    for (const Reconciliation& mark : marks) soonest = mark.due < soonest ? mark.due : soonest;
    if (quietAt > soonest) soonest = quietAt;
    if (soonest > now) return static_cast<DWORD>(soonest - now);
    for (size_t i = 0; i < marks.size(); ++i) {
        if (marks[i].due > now) continue;
        Reconciliation mark = marks[i];
        ++working;
        bool done = reconcileMark(folder, mark);
        --working;
        // The list may have changed meanwhile only through this thread: find it again.
        for (size_t j = 0; j < marks.size(); ++j) {
            if (caseKey(marks[j].folder) != caseKey(mark.folder)) continue;
            if (done) {
                marks.erase(marks.begin() + static_cast<long>(j));
            } else {
                marks[j].due = GetTickCount64() + marks[j].pause;
                marks[j].pause = marks[j].pause * 2 > kLongestRetryMilliseconds ? kLongestRetryMilliseconds
                                                                                 : marks[j].pause * 2;
            }
            break;
        }
        folder.mirror.reconciliationCount = static_cast<int>(marks.size());
        return 0;
    }
    return INFINITE;
}

//--- Records

// The item's attributes, time and size; false when it is not there.
static bool readItem(const String& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    String item = withoutTrailingBackslash(path);
    return GetFileAttributesExW(longPath(item.orEmpty()).orEmpty(), GetFileExInfoStandard, &data) != FALSE;
}

static bool isFolderData(const WIN32_FILE_ATTRIBUTE_DATA& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

static bool itemExists(const String& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return readItem(path, data);
}

// A folder that arrives with content (moved in, or filled before its record
// came up) is copied whole; what separate records of the same content copy
// later is then up to date and not copied again.
static void copyFolderContent(WatchedFolder& folder, const String& relativePath, const String& source,
                              const String& target) {
    ReconcileOptions options;
    options.deletes = false;
    options.recursive = true;
    options.sourceIndex = folder.index;
    options.stopAsked = recordsHeld;  // stopped: reconciled later
    options.keepCopying = nullptr;
    ReconcileTally tally;
    if (!reconcileFolder(source, target, options, tally)) markForReconciliation(folder, relativePath, true);
}

// A source item gone before its copy (a temporary file renamed or deleted,
// an unpacked file removed again): there is nothing to copy, and nothing
// failed; the records that follow say what became of it. Its folder is
// compared once the queue is quiet all the same, in case none follows (a new
// name never reported, a copy the target still holds).
static bool goneBeforeItsCopy(WatchedFolder& folder, const String& source, const String& relativePath) {
    if (!itemAbsent(source)) return false;
    markForReconciliation(folder, folderOfItem(relativePath), false);
    return true;
}

static void handleCopy(StringList& queue, const String& record, WatchedFolder& folder,
                       const String& relativePath) {
    String source = joined(sourceBase(folder), relativePath);
    String target = joined(targetBase(folder), relativePath);
    if (isExcluded(source)) return;
    WIN32_FILE_ATTRIBUTE_DATA item;
    bool present = readItem(source, item);
    if (!present && goneBeforeItsCopy(folder, source, relativePath)) return;
    bool isFolder = present && isFolderData(item);
    // Already there (copied whole with its folder, or by an earlier record).
    if (present && !isFolder && fileUpToDate(source, target)) return;
    switch (copyItem(source.orEmpty(), target.orEmpty())) {
    case CopyDone:
        logStatus(joinTexts({kFileStart, source.orEmpty(), kCopiedEnd}), LogInfo);
        if (!simulation) targetBackAfterSuccess();
        if (isFolder) copyFolderContent(folder, relativePath, source, target);
        break;
    case CopyPostponed:
        // To the back, so that the others are tried in between (unless a
        // change during the wait has queued it again already).
        if (!queue.contains(record.orEmpty())) queue.append(record);
        logLine(joinTexts({kPostponedStart, source.orEmpty(), kPostponedEnd}), LogInfo);
        targetBackAfterSuccess();
        break;
    default:
        if (goneBeforeItsCopy(folder, source, relativePath)) break;  // gone during the copy
        logLine(joinTexts({kFileErrorStart, source.orEmpty(), kNotCopiedIn, target.orEmpty()}),
                LogError);
        checkTargetFolder();
        // Renamed or deleted meanwhile, locked, or the target away: its
        // folder is compared once the queue is quiet.
        markForReconciliation(folder, isFolder ? relativePath : folderOfItem(relativePath), isFolder);
        break;
    }
}

// A delete of a "del" record, now or at the end of its burst: only what no
// other source folder maps to the same place; a delete that fails while the
// item is still there has its folder reconciled once the queue is quiet.
static void deleteTargetItem(WatchedFolder& folder, const String& target) {
    ReconcileTally tally;
    DeleteOutcome outcome = deleteUnshared(target, folder.index, tally);
    if (outcome == ItemNotDeleted) {
        checkTargetFolder();
        String base = targetBase(folder);
        if (itemExists(target) && target.length() > base.length()) {
            String relative(target.orEmpty() + base.length(), target.length() - base.length());
            markForReconciliation(folder, folderOfItem(relative), false);
        }
    } else {
        targetBackAfterSuccess();
    }
}

// With a deletion limit, deletions wait for the end of their burst. A
// deleted item made again since (a save that deletes and writes anew) is
// copied instead: the record is a hint, and the target follows what the
// source holds now; that copy waits too while it meets the burst.
static void handleDelete(StringList& queue, WatchedFolder& folder, const String& record,
                         const String& relativePath) {
    String source = joined(sourceBase(folder), relativePath);
    if (itemExists(source)) {
        if (meetsBurst(folder, {relativePath})) {
            waitForBurst(folder, record, {relativePath});
            return;
        }
        String copyRecord(kCopyRecord);
        copyRecord.append(relativePath);
        handleCopy(queue, copyRecord, folder, relativePath);
        return;
    }
    String target = joined(targetBase(folder), relativePath);
    // Gone already (removed by the run that held this record): skipped,
    // without a line, and never counted into a burst.
    if (goneFromTarget(target)) return;
    if (deleteLimitOn()) {
        addToBurst(folder, relativePath, target, source);
    } else {
        deleteTargetItem(folder, target);
    }
}

void finishBurst(WatchedFolder& folder) {
    for (const String& target : endBurst(folder)) deleteTargetItem(folder, target);
}

// The rename fallback: the item as it now is in the source, under its new
// path (which may be in another subfolder than the old one). `changed` says
// whether the target had to change for it (not when the run copied it already).
static bool copyRenamedItem(const WatchedFolder& folder, const String& source, const String& target,
                            bool& changed) {
    changed = true;
    if (probePath(source) == PathFolder) {
        bool existed = probePath(target) == PathFolder;
        if (!createFolderTree(withBackslash(target).orEmpty())) return false;
        ReconcileOptions options = {false, true, folder.index, recordsHeld, nullptr};
        ReconcileTally tally;
        bool copied = reconcileFolder(source, target, options, tally);
        changed = !existed || tally.copied > 0;
        return copied;
    }
    if (fileUpToDate(source, target)) {
        changed = false;
        return true;
    }
    String parent = parentFolder(target);
    if (probePath(parent) == PathMissing) createFolderTree(parent.orEmpty());
    // Long forms: a plain name ending in a dot or a blank would lose them,
    // and a plain CON or NUL.txt would name a device.
    String longSource = longPath(source.orEmpty());
    String longTarget = longPath(target.orEmpty());
    return copyFileOver(longSource.orEmpty(), longTarget.orEmpty());
}

// After a move in the target: the moved item against its source (the
// synchronization's rule), since a change made just before the rename may
// never have reached the target. A folder is compared once the queue is
// quiet: under Wine the changes inside a folder just renamed are not reported
// until its watch has started afresh.
static void afterMove(WatchedFolder& folder, const String& newPath, const String& newSource,
                      const String& newTarget) {
    WIN32_FILE_ATTRIBUTE_DATA item;
    if (!readItem(newSource, item)) return;  // gone again: its own records follow
    if (isFolderData(item)) {
        markForReconciliation(folder, newPath, true);
        return;
    }
    if (fileUpToDate(newSource, newTarget)) return;
    if (copyItem(newSource.orEmpty(), newTarget.orEmpty()) == CopyDone) {
        logStatus(joinTexts({kFileStart, newSource.orEmpty(), kCopiedEnd}), LogInfo);
    } else if (!goneBeforeItsCopy(folder, newSource, newPath)) {
        logLine(joinTexts({kFileErrorStart, newSource.orEmpty(), kNotCopiedIn, newTarget.orEmpty()}),
                LogError);
        markForReconciliation(folder, folderOfItem(newPath), false);
    }
}

// A rename that could not be repeated as a move: the item is copied under its
// new name from the source instead. A copy that worked is one plain line;
// one that was not needed (the item already there as the source has it, or
// gone from the source again, its records following) has none; only a copy
// that failed is an error.
static void renameByCopying(WatchedFolder& folder, const String& oldPath, const String& newPath,
                            const String& oldSource, const String& newSource, const String& oldTarget,
                            const String& newTarget) {
    bool changed = false;
    bool copied = !itemAbsent(newSource) && copyRenamedItem(folder, newSource, newTarget, changed);
    if (!copied && goneBeforeItsCopy(folder, newSource, newPath)) {
        markForReconciliation(folder, folderOfItem(oldPath), false);
        return;
    }
    if (!copied) {
        logLine(joinTexts({kFileErrorStart, oldTarget.orEmpty(), kNotRenamedTo, newTarget.orEmpty(),
                           kTryingToCopy, kFallbackFailed}),
                LogError);
        checkTargetFolder();
        markForReconciliation(folder, folderOfItem(newPath), false);
        markForReconciliation(folder, folderOfItem(oldPath), false);
        return;
    }
    if (changed) {
        logStatus(joinTexts({kFileStart, oldTarget.orEmpty(), kRenamedTo, newTarget.orEmpty(), kRenamedByCopying}),
                  LogInfo);
    }
    targetBackAfterSuccess();
    // The old copy would stay for good: it goes once its source is gone.
    if (!itemExists(oldSource) && itemExists(oldTarget)) {
        ReconcileTally tally;
        deleteUnshared(oldTarget, folder.index, tally);
    }
    if (probePath(newSource) == PathFolder) markForReconciliation(folder, newPath, true);
}

static void handleRename(StringList& queue, WatchedFolder& folder, const String& oldPath, const String& newPath) {
    String targets = targetBase(folder);
    String sources = sourceBase(folder);
    String oldTarget = joined(targets, oldPath);
    String newTarget = joined(targets, newPath);
    String oldSource = joined(sources, oldPath);
    String newSource = joined(sources, newPath);
    // Across the exclusion list: the old name's copy goes, the new name's comes.
    bool oldKept = !isExcluded(oldSource);
    bool newKept = !isExcluded(newSource);
    if (!newKept) {
        if (oldKept) {
            String deleteRecord(kDeleteRecord);
            deleteRecord.append(oldPath);
            handleDelete(queue, folder, deleteRecord, oldPath);
        }
        return;
    }
    if (!oldKept) {
        String record(kCopyRecord);
        record.append(newPath);
        handleCopy(queue, record, folder, newPath);
        return;
    }
    // A move into a folder the target does not have yet.
    String newParent = parentFolder(newTarget);
    if (itemExists(newSource) && probePath(newParent) == PathMissing) createFolderTree(newParent.orEmpty());
    // An old name that never reached the target (a temporary file renamed
    // over the document it saves) has nothing to move: no attempts to wait
    // through.
    if (!goneFromTarget(oldTarget) && moveWithRetry(oldTarget.orEmpty(), newTarget.orEmpty())) {
        logStatus(joinTexts({kFileStart, oldTarget.orEmpty(), kRenamedTo, newTarget.orEmpty()}),
                  LogInfo);
        targetBackAfterSuccess();
        afterMove(folder, newPath, newSource, newTarget);
        return;
    }
    renameByCopying(folder, oldPath, newPath, oldSource, newSource, oldTarget, newTarget);
}

static bool isCommand(const std::optional<String>& word, const wchar_t* command) {
    return word && compareTextIgnoreCase(word->text(), command) == 0;
}

static bool isPath(const std::optional<String>& field) { return field && !field->isEmpty(); }

// Carries out one record, or puts it behind the records that wait for the
// folder's burst of deletions when it meets one of them or one of its
// deletions (a record that has waited is carried out once they have ended,
// `waited`: nothing older waits then).
static void handleRecord(WatchedFolder& folder, const String& record, bool waited) {
    StringList& queue = *folder.queue;
    uint32_t position = 0;
    std::optional<String> command = nextToken(record.text(), kRecordSeparator, position);
    std::optional<String> first = nextToken(record.text(), kRecordSeparator, position);
    std::optional<String> second = nextToken(record.text(), kRecordSeparator, position);
    std::optional<String> extra = nextToken(record.text(), kRecordSeparator, position);
    // A record without its path fields would name the target base itself
    // (a delete of the whole mirror): such a record is refused like an
    // unknown one.
    bool isCopy = isCommand(command, L"cpy") && isPath(first) && !second;
    bool isDelete = isCommand(command, L"del") && isPath(first) && !second;
    bool isRename = isCommand(command, L"ren") && isPath(first) && isPath(second) && !extra;
    if (!isCopy && !isDelete && !isRename) {
        logLine(kBadRecord, LogError);
        return;
    }
    std::vector<String> paths{*first};
    if (isRename) paths.push_back(*second);
    // Deletions join the burst together; anything else waits for the
    // deletions it meets. A record that meets one that waits waits behind it.
    // A copy of an item the source no longer has writes nothing and waits for
    // nothing: on Windows a folder's own change can be reported once the
    // folder is gone, in the middle of the deletions of its files, and must
    // not hold back the deletions that follow it.
    bool waits = (!waited && meetsWaiting(folder, paths)) || (!isDelete && meetsBurst(folder, paths));
    if (waits && isCopy && !itemExists(joined(sourceBase(folder), *first))) waits = false;
    if (waits) {
        waitForBurst(folder, record, paths);
    } else if (isCopy) {
        handleCopy(queue, record, folder, *first);
    } else if (isDelete) {
        handleDelete(queue, folder, record, *first);
    } else {
        handleRename(queue, folder, *first, *second);
    }
}

void handleHeadRecord(WatchedFolder& folder) {
    if (!folder.queue || folder.queue->count() == 0) return;
    // Out of the queue before it is carried out: a change that arrives
    // meanwhile must make a record of its own, not fold into this one (its
    // copy may already have read the file).
    String record = takeHeadRecord(folder);
    ++working;
    handleRecord(folder, record, false);
    --working;
}

void handleWaitingRecord(WatchedFolder& folder) {
    if (!recordsWaiting(folder)) return;
    String record = takeWaitingRecord(folder);
    ++working;
    handleRecord(folder, record, true);
    --working;
}

//--- The loop

// Simulation mode changes nothing: a burst that ends then is forgotten.
static void endPendingBurst(WatchedFolder& folder) {
    if (simulation) {
        dropBurst(folder);
        return;
    }
    ++working;
    finishBurst(folder);
    --working;
}

static const DWORD kHoldPollMilliseconds = 100;

// Records wait in the queue while a synchronization runs or held deletions
// are applied (either would meet them, or they it, in the same target items)
// and while the target folder is gone; they are applied once that has
// passed. In simulation mode, outside a run, they are dropped.
static bool mustHold() {
    if (recordsHeld() || applyingHeldDeletions()) return true;
    if (simulation) return false;
    if (targetHeld()) return true;
    if (!settings.targetFolder.isEmpty() && !attributesExist(settings.targetFolder)) {
        holdForTarget();
        return true;
    }
    return false;
}

static bool stepUnlessHeld(WatchedFolder& folder, DWORD& wakeIn);

bool processorStep(WatchedFolder& folder, DWORD& wakeIn) {
    // Counted before the hold is looked at: a run that begins meanwhile
    // waits for this step, or this step sees the run (SyncControl.h).
    beginProcessorStep();
    bool stepped = stepUnlessHeld(folder, wakeIn);
    endProcessorStep();
    return stepped;
}

static bool stepUnlessHeld(WatchedFolder& folder, DWORD& wakeIn) {
    wakeIn = INFINITE;
    StringList* queue = folder.queue;
    if (!queue || exitRequested) return false;
    ULONGLONG& settleEnd = folder.mirror.settleEnd;
    // The watch started afresh and may have missed changes anywhere: the
    // whole source folder is compared once the queue is quiet.
    if (takeChangesMayBeLost(folder)) markForReconciliation(folder, String(), true);
    if (mustHold()) {
        settleEnd = 0;  // a record alone once the hold has passed settles afresh
        wakeIn = kHoldPollMilliseconds;
        // A verification gives way to live records; other runs hold them.
        if (queue->count() > 0) giveWayToLiveRecords();
        return false;
    }
    // A burst of deletions ends once the folder has had none for two
    // seconds, whatever other records came meanwhile; then the records that
    // waited for it go first, before the queue's later ones.
    if (burstPending(folder)) {
        wakeIn = burstQuietLeft(folder);
        if (wakeIn == 0) {
            endPendingBurst(folder);
            return true;
        }
    } else if (recordsWaiting(folder)) {
        if (simulation) {
            dropBurst(folder);
        } else {
            handleWaitingRecord(folder);
        }
        return true;
    }
    if (queue->count() == 0) {
        settleEnd = 0;
        // Reconciliations wait for a burst, so that nothing overtakes its deletions.
        if (!simulation && !burstPending(folder)) {
            wakeIn = runDueReconciliation(folder);
            if (wakeIn == 0) return true;
        }
        return false;
    }
    // A record alone waits its settle time out, whatever joins it meanwhile.
    if (!simulation && (queue->count() == 1 || settleEnd != 0)) {
        ULONGLONG now = GetTickCount64();
        if (settleEnd == 0) settleEnd = now + kSettleMilliseconds;
        if (now < settleEnd) {
            DWORD settleLeft = static_cast<DWORD>(settleEnd - now);
            if (settleLeft < wakeIn) wakeIn = settleLeft;
            return false;
        }
    }
    settleEnd = 0;
    // In simulation mode the watcher has already reported the change: the
    // record is dropped without a word.
    if (simulation) {
        takeHeadRecord(folder);
        dropBurst(folder);
    } else {
        handleHeadRecord(folder);
    }
    return true;
}
