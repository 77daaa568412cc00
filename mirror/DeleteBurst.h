// A burst of deletions in one source folder, held back until it has ended so
// that its size can be judged: an accidental delete of a whole tree comes as
// one "del" record per item within moments. While a deletion limit is set,
// the processor gathers a folder's "del" records here instead of deleting at
// once; the burst ends when no "del" record has come for two seconds, or when a
// record of another kind reaches the head of the queue (so that a copy never
// overtakes a deletion that came before it). Then the deletions are made as
// they always were, or all held for the user (HeldDeletions.h). Each folder's
// burst (its record's mirror part) is touched by its own processor thread only.
#pragma once

#include <vector>

#include <windows.h>

#include "monitor/WatchedFolder.h"
#include "text/String.h"

// Adds a "del" record's target item and its source counterpart to the folder's burst.
void addToBurst(WatchedFolder& folder, const String& target, const String& source);

bool burstPending(const WatchedFolder& folder);

// Milliseconds until the folder's burst counts as ended (0: it has).
DWORD burstQuietLeft(const WatchedFolder& folder);

// Ends the folder's burst: its deletions all held for the user (nothing
// returned), or the target items to delete as they always were, in the order
// of their records (the processor deletes them: EventProcessor.h).
std::vector<String> endBurst(WatchedFolder& folder);

// Forgets the folder's burst without deleting anything (simulation mode, which
// changes nothing: the synchronization that follows finds the items).
void dropBurst(WatchedFolder& folder);
