// Reconciling one folder: the synchronization's decisions for one source
// folder and its target folder, made from one listing of each (no walk of
// the tree unless asked for). What differs is mended and said, one line per
// item: a file missing in the target, or whose last-write time or size
// differs, is copied; a source subfolder missing in the target is copied
// whole; a target item without a counterpart is deleted when deletions are
// wanted, unless another source folder maps an item to the same place.
//
// The live mirror uses it where a change could not be applied as it came
// (and for a folder that arrives with content), the quiet-time verification
// for every source tree. Linked source folders are walked as the folders they
// show, unless the link guard refuses one (LinkGuard.h): then a line names it,
// and its counterpart in the target is left as it is.
#pragma once

#include <atomic>
#include <cstdint>

#include "text/String.h"

struct ReconcileOptions {
    bool deletes;      // remove target items that have no counterpart
    bool recursive;    // also compare the subfolders present on both sides
    int sourceIndex;   // the configured source folder the folders belong to; -1: none
    // Asked before every item: true ends the reconciliation there, as the
    // shutdown always does (nullptr: only the shutdown ends it).
    bool (*stopAsked)();
    // A copy in hand ends at its next block once this is cleared, and its
    // partial file is removed (nullptr: only at the shutdown).
    const std::atomic<bool>* keepCopying;
};

struct ReconcileTally {
    uint32_t copied = 0;   // files
    uint32_t deleted = 0;  // target items (a folder counts once)
    uint32_t failed = 0;   // copies and deletions that did not succeed
    bool incomplete = false;  // a folder could not be listed, or a stop ended it
};

// Brings `targetFolder` in line with `sourceFolder` (both plain paths). A
// source folder that cannot be listed deletes nothing; one that is, or lies
// in, a linked folder the guard refuses changes nothing. True when nothing
// failed and everything could be compared (a refused link counts as compared).
bool reconcileFolder(const String& sourceFolder, const String& targetFolder,
                     const ReconcileOptions& options, ReconcileTally& tally);

// True when a source folder other than `sourceIndex` maps an item to
// `targetPath` (a plain path below the target folder): it holds the item of
// the same relative path, or its target root lies at or below `targetPath`.
bool otherSourceMapsTo(const String& targetPath, int sourceIndex);

enum DeleteOutcome : int { ItemDeleted, ItemKept, ItemNotDeleted, ItemGone };

// Deletes a target item (a file, or a folder with everything below it)
// except what another source folder maps there, with a line for each item
// deleted or not deleted. ItemKept: another source holds the item itself, or
// it is held for the user, or holds held items (HeldDeletions.h). ItemGone:
// it was not there (already deleted, by a run for instance), which needs no
// line.
DeleteOutcome deleteUnshared(const String& targetPath, int sourceIndex, ReconcileTally& tally);

// True when nothing has the target item's name while the target folder is
// there: the item is already as a source without it has it. (With the target
// folder gone nothing is as it should be.)
bool goneFromTarget(const String& targetPath);

// True when the target file has the source file's last-write time and size.
bool fileUpToDate(const String& sourceFile, const String& targetFile);
