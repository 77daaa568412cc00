/*
 * One atomic flag shared between threads, not a count: a single end clears repeated holds.
 */
#include "mirror/TargetHold.h"

#include <atomic>

static std::atomic<bool> holdingForTarget{false};

bool targetHeld() { return holdingForTarget; }

void holdForTarget() { holdingForTarget = true; }

void endTargetHold() { holdingForTarget = false; }
