// A burst of deletions in one source folder, held back until it has ended so
// that its size can be judged: an accidental delete of a whole tree comes as
// one "del" record per item within moments, whatever else the folder's
// programs write meanwhile. While a deletion limit is set, the processor
// gathers a folder's "del" records here instead of deleting at once; the
// burst ends once the folder has had no "del" record for two seconds and
// none is queued. Then the deletions are made as they always were, or all
// held for the user (HeldDeletions.h).
//
// The folder's other records go on meanwhile, except those that meet one of
// the burst's deletions (the same item, a folder above it or an item below
// it: a file deleted and written anew, a folder deleted and made again, a
// rename onto a deleted name): those wait, in their order, until the burst
// has ended, and so does every later record that meets one of them. So a
// record never overtakes a deletion that came before it, and no copy lands
// in a folder that its deletion then removes. (A copy of an item the source
// no longer has writes nothing: it goes at once, and holds nothing back.)
//
// Each folder's burst (its record's mirror part) is touched by its own
// processor thread only.
#pragma once

#include <vector>

#include <windows.h>

#include "monitor/WatchedFolder.h"
#include "text/String.h"

// Adds a "del" record's item (its relative path, its target item and its
// source counterpart) to the folder's burst.
void addToBurst(WatchedFolder& folder, const String& relativePath, const String& target, const String& source);

bool burstPending(const WatchedFolder& folder);

// Milliseconds until the folder's burst counts as ended (0: it has). While
// a "del" record is queued it goes on, however long that one has waited.
DWORD burstQuietLeft(const WatchedFolder& folder);

// Ends the folder's burst: its deletions all held for the user (nothing
// returned), or the target items to delete as they always were, in the order
// of their records (the processor deletes them: EventProcessor.h). The
// records that waited for it are then taken one by one (takeWaitingRecord).
std::vector<String> endBurst(WatchedFolder& folder);

// Forgets the folder's burst without deleting anything, and the records that
// wait for it (simulation mode, which changes nothing: the synchronization
// that follows finds the items).
void dropBurst(WatchedFolder& folder);

//--- the records that wait

// Whether a record naming these relative paths meets one of the burst's
// deletions, or one of the records that wait.
bool meetsBurst(const WatchedFolder& folder, const std::vector<String>& relativePaths);
bool meetsWaiting(const WatchedFolder& folder, const std::vector<String>& relativePaths);

// Puts the record, naming these relative paths, behind those that wait.
void waitForBurst(WatchedFolder& folder, const String& record, const std::vector<String>& relativePaths);

bool recordsWaiting(const WatchedFolder& folder);
// The oldest record that waits, no longer waiting (empty when none does).
String takeWaitingRecord(WatchedFolder& folder);
