// Mass deletions wait for the user. When one burst of the live mirror, or one
// synchronization of a source folder, would delete more than `deletelimit`
// items of the target, or more than half of the files mirrored for a source
// that has more than ten, none of those deletions is made: they are held
// here, the log says how many, a balloon says so (even with balloon tips off)
// and the icon shows the target's state until the user applies them ("Apply
// held deletions": deleted, or archived when the archive is on) or discards
// them ("Discard held deletions": the target keeps the items, and the next
// synchronization finds them again). Copies go on meanwhile.
//
// What is held outlives the program: it is kept in held.txt beside the exe
// (StateFile.h) from the moment it is held, and taken up again at the next
// start, with its line, its icon and its menu items, until the user applies
// or discards it. Nothing else deletes a held item meanwhile: the
// synchronization and the live mirror leave it, and every folder around it,
// in place.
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
// `mirroredFiles` files below the source's target root, must wait: more
// items than the limit, or more than half of the mirrored files of a source
// that has more than a handful of them (so that emptying a small folder does
// not wait, and 6 of 11 files do).
bool deletionsMustWait(uint64_t items, uint64_t files, uint64_t mirroredFiles);
// Whether they could wait for some count of mirrored files (at least
// `files`): when not, the mirrored files need not be counted.
bool deletionsMayWait(uint64_t items, uint64_t files);

// Where what is held is kept across a restart (held.txt beside the exe),
// handed down by the start-up before anything is held. Empty (the start):
// nowhere.
void setHeldDeletionsFile(const String& path);

// Holds them for the source folder (as configured, for the line). An item
// already held, or inside a held folder, is held once; held items inside a
// folder now held are taken into it.
void holdDeletions(const std::vector<HeldDeletion>& deletions, const String& sourceFolder);

// Start-up, before the monitoring and any run: what the last session left
// held is held again, with one line per source folder as when it was held.
// Items that no longer fit the configuration (`fits` says: another target,
// a source no longer configured) are dropped with a line, and nothing is
// deleted. The items held.
typedef bool (*HeldDeletionFits)(const HeldDeletion& deletion, const String& sourceFolder);
uint64_t restoreHeldDeletions(HeldDeletionFits fits);

// Items held: every item below a held folder counts.
uint64_t heldItemCount();

// Where a target item stands to what is held (being applied counts as held).
enum HeldPlace : int {
    NotHeld,
    HeldItem,        // held itself, or inside a held folder
    HoldsHeldItems,  // a folder with held items below it
};
HeldPlace heldPlaceOf(const String& target);

struct HeldOutcome {
    uint64_t deleted;  // items, a folder's with it
    uint64_t failed;
    uint64_t kept;     // their source came back
};

// Deletes (through the archive when it is on) what is held, except what has
// a source counterpart again: of a held folder whose source is back, only
// what the source no longer has below it goes. Writes the line, shows the
// icon. The held items it took are no longer held, whatever the outcome,
// but for those the shutdown left untouched, which stay held.
HeldOutcome applyHeldDeletions();

// Forgets what is held (the target keeps it); writes the line, shows the icon.
uint64_t discardHeldDeletions();
