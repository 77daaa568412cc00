// The event processor.
//
// It sleeps on its queue's event (set by every append) together with the
// exit event, so an idle folder costs nothing; with records queued it takes
// them one after the other. A record alone in the queue first waits a second
// for the notifications of one change to settle.
#include "mirror/EventProcessor.h"

#include <optional>

#include "base/FileOperations.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "config/Exclusions.h"
#include "config/Settings.h"
#include "base/HeldDeletions.h"
#include "config/TargetRoot.h"
#include "mirror/DeleteBurst.h"
#include "mirror/MirrorTexts.h"
#include "monitor/Monitoring.h"
#include "monitor/MonitorTexts.h"
#include "text/LetterCase.h"
#include "text/Paths.h"
#include "text/Text.h"

static const DWORD kSettleMilliseconds = 1000;

static String joined(const String& base, const String& relativePath) {
    String path(base);
    path.append(relativePath);
    return path;
}

static StringList* queueOf(int folderIndex) {
    if (!eventQueues || folderIndex < 0 || folderIndex >= eventQueueCount) return nullptr;
    return eventQueues[folderIndex];
}

static String sourceFolder(int folderIndex) {
    if (folderIndex < 0 || static_cast<uint32_t>(folderIndex) >= settings.sourceFolders.count()) {
        return String();
    }
    return settings.sourceFolders.get(static_cast<uint32_t>(folderIndex));
}

String sourceBase(int folderIndex) {
    String base = sourceFolder(folderIndex);
    base.ensureTrailingBackslash();
    return base;
}

String targetBase(int folderIndex) { return withBackslash(targetRootOf(sourceFolder(folderIndex))); }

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

//--- Records

static void handleCopy(StringList& queue, const String& record, int folderIndex,
                       const String& relativePath) {
    String source = joined(sourceBase(folderIndex), relativePath);
    String target = joined(targetBase(folderIndex), relativePath);
    if (isExcluded(source)) return;
    switch (copyItem(source.orEmpty(), target.orEmpty())) {
    case CopyDone:
        logStatus(joinTexts({kFileStart, source.orEmpty(), kCopiedEnd}), LogInfo);
        if (!simulation) targetBackAfterSuccess();
        break;
    case CopyPostponed:
        // To the back, so that the others are tried in between (unless a
        // change during the wait has queued it again already).
        if (!queue.contains(record.orEmpty())) queue.append(record);
        logLine(joinTexts({kPostponedStart, source.orEmpty(), kPostponedEnd}), LogInfo);
        targetBackAfterSuccess();
        break;
    default:
        logLine(joinTexts({kFileErrorStart, source.orEmpty(), kNotCopiedIn, target.orEmpty()}),
                LogError);
        checkTargetFolder();
        break;
    }
}

void deleteTargetItem(const String& target) {
    if (deleteWithRetry(target.orEmpty())) {
        logStatus(joinTexts({kFileStart, target.orEmpty(), kFileDeletedEnd}), LogInfo);
        targetBackAfterSuccess();
    } else {
        logLine(joinTexts({kFileErrorStart, target.orEmpty(), kNotDeletedEnd}), LogError);
        checkTargetFolder();
    }
}

// With a deletion limit, deletions wait for the end of their burst.
static void handleDelete(int folderIndex, const String& relativePath) {
    String target = joined(targetBase(folderIndex), relativePath);
    if (deleteLimitOn()) {
        addToBurst(folderIndex, target, joined(sourceBase(folderIndex), relativePath));
    } else {
        deleteTargetItem(target);
    }
}

// The rename fallback for a folder: the folder and everything in it, so that
// a folder renamed before it was ever mirrored arrives whole. Excluded files
// are left out; true when everything else was copied.
static bool copyFolderWhole(const String& source, const String& target) {
    String from(source);
    from.ensureTrailingBackslash();
    String to(target);
    to.ensureTrailingBackslash();
    if (!createFolderTree(to.orEmpty())) return false;
    StringList files;
    StringList folders;
    if (collectTree(from.orEmpty(), files, folders) != 0) return false;
    bool whole = true;
    for (uint32_t i = 0; i < folders.count(); ++i) {
        String folder = joined(to, String(folders.get(i).orEmpty() + from.length()));
        if (!createFolderTree(folder.orEmpty())) whole = false;
    }
    for (uint32_t i = 0; i < files.count(); ++i) {
        String file(files.get(i));
        if (isExcluded(file)) continue;
        String copy = joined(to, String(file.orEmpty() + from.length()));
        String longSource = longPath(file.orEmpty());
        String longTarget = longPath(copy.orEmpty());
        if (!copyFileOver(longSource.orEmpty(), longTarget.orEmpty())) whole = false;
    }
    return whole;
}

// The rename fallback: the item as it now is in the source, under its new
// path (which may be in another subfolder than the old one).
static bool copyRenamedItem(const String& source, const String& target) {
    if (probePath(source) == PathFolder) return copyFolderWhole(source, target);
    String parent = parentFolder(target);
    if (probePath(parent) == PathMissing) createFolderTree(parent.orEmpty());
    // Long forms: a plain name ending in a dot or a blank would lose them,
    // and a plain CON or NUL.txt would name a device.
    String longSource = longPath(source.orEmpty());
    String longTarget = longPath(target.orEmpty());
    return copyFileOver(longSource.orEmpty(), longTarget.orEmpty());
}

static void handleRename(int folderIndex, const String& oldPath, const String& newPath) {
    String targets = targetBase(folderIndex);
    String sources = sourceBase(folderIndex);
    String oldTarget = joined(targets, oldPath);
    String newTarget = joined(targets, newPath);
    String oldSource = joined(sources, oldPath);
    String newSource = joined(sources, newPath);
    if (isExcluded(oldSource) || isExcluded(newSource)) return;
    if (moveWithRetry(oldTarget.orEmpty(), newTarget.orEmpty())) {
        logStatus(joinTexts({kFileStart, oldTarget.orEmpty(), kRenamedTo, newTarget.orEmpty()}),
                  LogInfo);
        targetBackAfterSuccess();
        return;
    }
    String message = joinTexts({kFileErrorStart, oldTarget.orEmpty(), kNotRenamedTo,
                             newTarget.orEmpty(), kTryingToCopy});
    if (copyRenamedItem(newSource, newTarget)) {
        message.append(kFallbackSucceeded);
        targetBackAfterSuccess();
    } else {
        message.append(kFallbackFailed);
        checkTargetFolder();
    }
    logLine(message, LogError);
}

static bool isCommand(const std::optional<String>& word, const wchar_t* command) {
    return word && compareTextIgnoreCase(word->text(), command) == 0;
}

static bool isPath(const std::optional<String>& field) { return field && !field->isEmpty(); }

void handleHeadRecord(int folderIndex) {
    StringList* queue = queueOf(folderIndex);
    if (!queue || queue->count() == 0) return;
    // Out of the queue before it is carried out: a change that arrives
    // meanwhile must make a record of its own, not fold into this one (its
    // copy may already have read the file).
    String record(queue->get(0));
    queue->removeAt(0);
    working = true;
    uint32_t position = 0;
    std::optional<String> command = nextToken(record.text(), kRecordSeparator, position);
    std::optional<String> first = nextToken(record.text(), kRecordSeparator, position);
    std::optional<String> second = nextToken(record.text(), kRecordSeparator, position);
    std::optional<String> extra = nextToken(record.text(), kRecordSeparator, position);
    // A record without its path fields would name the target base itself
    // (a delete of the whole mirror): such a record is refused like an
    // unknown one.
    bool isDelete = isCommand(command, L"del") && isPath(first) && !second;
    // Nothing overtakes a deletion that came before it.
    if (!isDelete) endBurst(folderIndex);
    if (isCommand(command, L"cpy") && isPath(first) && !second) {
        handleCopy(*queue, record, folderIndex, *first);
    } else if (isDelete) {
        handleDelete(folderIndex, *first);
    } else if (isCommand(command, L"ren") && isPath(first) && isPath(second) && !extra) {
        handleRename(folderIndex, *first, *second);
    } else {
        logLine(kBadRecord, LogError);
    }
    working = false;
}

//--- The loop

// Simulation mode changes nothing: a burst that ends then is forgotten.
static void endPendingBurst(int folderIndex) {
    if (simulation) {
        dropBurst(folderIndex);
        return;
    }
    working = true;
    endBurst(folderIndex);
    working = false;
}

bool processorPass(int folderIndex) {
    if (exitRequested) return false;
    StringList* queue = queueOf(folderIndex);
    if (!queue) {
        waitForExit(INFINITE);  // no such folder: nothing to do until the end
        return false;
    }
    if (queue->count() == 0) {
        if (burstPending(folderIndex) && burstQuietLeft(folderIndex) == 0) {
            endPendingBurst(folderIndex);
            return !exitRequested;
        }
        // A burst of deletions ends after two quiet seconds.
        DWORD wait = burstPending(folderIndex) ? burstQuietLeft(folderIndex) : INFINITE;
        HANDLE waits[2] = {queueEvent(folderIndex), exitEvent()};
        WaitForMultipleObjects(2, waits, FALSE, wait);
        return !exitRequested;
    }
    if (!simulation && queue->count() == 1) {
        if (waitForExit(kSettleMilliseconds)) return false;
    }
    // In simulation mode (and so during a synchronization) the watcher has
    // already reported the change: the record is dropped without a word.
    if (simulation) {
        queue->removeAt(0);
        dropBurst(folderIndex);
    } else {
        handleHeadRecord(folderIndex);
    }
    return !exitRequested;
}

int processorThread(void* parameter) {
    int folderIndex = *static_cast<const int*>(parameter);
    while (processorPass(folderIndex)) {
    }
    return 0;
}
