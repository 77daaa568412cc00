// The stop check of the synchronization walks.
#pragma once

#include "base/StateFlags.h"

// A stop request clears syncRequested; the shutdown sets exitRequested and
// then waits a bounded time for the run to end, so both end a walk.
inline bool syncStopRequested() { return !syncRequested || exitRequested; }
