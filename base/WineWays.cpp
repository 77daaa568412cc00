#include "base/WineWays.h"

#include <atomic>

// Written by the start-up before any worker starts, read by every thread that
// copies or deletes.
static std::atomic<bool> wine{true};

void setWineWays(bool underWine) { wine = underWine; }

bool wineWays() { return wine; }
