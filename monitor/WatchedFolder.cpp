#include "monitor/WatchedFolder.h"

#include "monitor/MonitorTexts.h"
#include "text/LetterCase.h"
#include "text/Text.h"

WatchedFolder watchedFolders[kMaxSourceFolders];
int watchedFolderCount = 0;

void fillWatchedFolder(WatchedFolder& folder, int index) {
    folder.targetPath[0] = L'\0';
    folder.sourcePath[0] = L'\0';
    copyBounded(folder.targetPath, settings.targetFolder.orEmpty(), 1024);
    copyBounded(folder.sourcePath, settings.sourceFolders.get(static_cast<uint32_t>(index)).text(), 1024);
    folder.index = index;
    folder.queue = new StringList(true);
    if (!folder.queueEvent) folder.queueEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ResetEvent(folder.queueEvent);
    folder.lastEventTick = 0;
    folder.sourceResumed = false;
    folder.changesMayBeLost = false;
    folder.queuedDeletes = 0;
    MirrorState& mirror = folder.mirror;
    mirror.settleEnd = 0;
    mirror.reconciliations.clear();
    mirror.burst = DeleteBurst();
    mirror.reconciliationCount = 0;
    mirror.sourceRunOwed = false;
}

void appendEvent(WatchedFolder& folder, const String& record) {
    StringList* queue = folder.queue;
    if (!queue) return;
    folder.lastEventTick = GetTickCount64();
    // Counted before it is there to be taken, so that the count never falls short.
    if (isDeleteRecord(record)) ++folder.queuedDeletes;
    queue->append(record);
    // The processor sleeps only on an empty queue, so the event is needed
    // only when this record made it non-empty; sparing the call elsewhere
    // keeps a burst fast (each SetEvent is a round trip under Wine). The
    // processor may have taken the record already, hence "at most one".
    if (queue->count() <= 1) SetEvent(folder.queueEvent);
}

String takeHeadRecord(WatchedFolder& folder) {
    StringList* queue = folder.queue;
    if (!queue || queue->count() == 0) return String();
    String record(queue->get(0));
    queue->removeAt(0);
    if (isDeleteRecord(record) && folder.queuedDeletes > 0) --folder.queuedDeletes;
    return record;
}

bool isDeleteRecord(const String& record) {
    uint32_t prefix = textLength(kDeleteRecord);
    return record.length() >= prefix && caseKey(record.orEmpty(), prefix) == caseKey(kDeleteRecord, prefix);
}

ULONGLONG lastEventTickOfAll() {
    ULONGLONG last = 0;
    for (int i = 0; i < watchedFolderCount; ++i) {
        ULONGLONG tick = watchedFolders[i].lastEventTick;
        if (tick > last) last = tick;
    }
    return last;
}

void noteSourceResumed(WatchedFolder& folder) { folder.sourceResumed = true; }

bool takeSourceResumed(WatchedFolder& folder) { return folder.sourceResumed.exchange(false); }

void noteChangesMayBeLost(WatchedFolder& folder) {
    folder.changesMayBeLost = true;
    SetEvent(folder.queueEvent);
}

bool takeChangesMayBeLost(WatchedFolder& folder) { return folder.changesMayBeLost.exchange(false); }
