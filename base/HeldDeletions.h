// Mass deletions wait for the user. When one burst of the live mirror, or one
// synchronization of a source folder, would delete more than `deletelimit`
// items of the target, or more than half of the files mirrored for that
// source, none of those deletions is made: they are held here, the log says
// how many, a balloon says so (even with balloon tips off) and the icon shows
// the target's state until the user applies them ("Apply held deletions":
// deleted, or archived when the archive is on) or discards them ("Discard
// held deletions": the target keeps the items, and the next synchronization
// finds them again). Copies go on meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "text/String.h"

// A held deletion: the target item (a file, or a folder with `items` - 1
// items below it) and its source counterpart, whose return cancels it.
struct HeldDeletion {
    String target;
    String source;
    uint32_t items;
};

// Set once at start-up by the configuration load (0 or less: no limit, and
// nothing is ever held).
void setDeleteLimit(int32_t limit);
bool deleteLimitOn();

// Whether deleting `items` target items, `files` of them files, out of the
// `mirroredFiles` files below the source's target root, must wait. Half of
// the mirrored files counts only above a handful of files, so that deleting
// the one file of a small folder does not wait.
bool deletionsMustWait(uint64_t items, uint64_t files, uint64_t mirroredFiles);

// Holds them (an item already held is held once) for the source folder (as
// configured, for the line).
void holdDeletions(const std::vector<HeldDeletion>& deletions, const String& sourceFolder);

// Items held: every item below a held folder counts.
uint64_t heldItemCount();

struct HeldOutcome {
    uint64_t deleted;  // items, a folder's with it
    uint64_t failed;
    uint64_t kept;     // their source came back
};

// Deletes (through the archive when it is on) what is held, except what has
// a source counterpart again; writes the line, shows the icon. The held
// items it took are no longer held, whatever the outcome.
HeldOutcome applyHeldDeletions();

// Forgets what is held (the target keeps it); writes the line, shows the icon.
uint64_t discardHeldDeletions();

// The worker routine of "Apply held deletions".
int applyHeldDeletionsThread(void* parameter);
