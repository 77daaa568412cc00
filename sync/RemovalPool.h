// Removals of the delete synchronization's file phase, carried out by a few
// threads of their own while the phase goes on through its list. Under Wine
// each removal waits for its round trips to the wineserver; several under way
// at once keep the wineserver busy instead of waiting. Every removal goes
// through deleteWithRetry, as one on the phase's own thread would, and is
// counted for the run's progress when it succeeds. The phase stays only a few
// files ahead of the removals (the queue is bounded), and once the
// synchronization is stopped no removal is started: a stop leaves the rest of
// the target as it is.
#pragma once

#include "text/String.h"

struct RemovalPool;

// Null when no thread could be started: removeLater then removes at once.
RemovalPool* startRemovalPool();
void removeLater(RemovalPool* pool, const String& path);
// Waits for the removals under way; with `all` for the queued ones too, else
// those not started are dropped (a stop request). Frees the pool.
void finishRemovals(RemovalPool* pool, bool all);
