// Linked folders inside a source (a junction or folder link the user made to
// another tree) are walked as the folder they show, as Explorer shows it,
// unless walking one could not end well. A linked folder is entered only when
// it can be read and what it shows is
//  - none of the folders on the walk's way down (it would loop), and
//  - not the target folder, the archive or a source folder, nor a folder
//    holding one of them (a link to C:\, or under Wine to /, would walk the
//    machine and the mirror itself), nor a folder inside the target folder or
//    the archive (the mirror would be read back into itself).
// Every walk that enters linked folders asks here first: the synchronization,
// the delete synchronization's index of a source, and the reconciliation of a
// folder (the verification, the live mirror's reconciliations and its copy of
// a folder that arrives whole). A linked folder not entered is named in one
// line, and its counterpart in the target is kept with everything below it.
//
// Folders are told apart by identity (volume serial number and file index),
// and by where they resolve: the final path, and under Wine also the Linux
// path, since there Z:\ is the whole Linux file system, holding the Wine
// prefix and so every other drive, and only the Linux path tells that.
// Reading a folder's identity opens it (a device request under Wine), so the
// folders on the way down are read only once a link is met, each once, and
// the configured places are read once for every walk of the next seconds.
#pragma once

#include <cstdint>
#include <vector>

#include "text/String.h"

struct FolderIdentity {
    uint32_t volume;
    uint32_t indexHigh;
    uint32_t indexLow;
};

struct WayDown {
    struct Step {
        String folder;  // plain
        bool known;     // identity read (or tried)
        bool readable;
        FolderIdentity identity;
    };
    std::vector<Step> steps;  // from the walk's root down to the folder in hand
};

void stepDown(WayDown& way, const String& folder);
void stepUp(WayDown& way);

enum LinkVerdict {
    LinkWalkable,    // enter it
    LinkUnreadable,  // what it shows cannot be opened
    LinkLoops,       // it shows a folder on the way down
    LinkShowsPlace,  // it shows a configured place, a folder holding one, or one inside the target or archive
};

// Whether the linked folder `link` (below the folder in hand) may be walked.
LinkVerdict judgeLinkedFolder(WayDown& way, const String& link);

// The one line that names a linked folder not entered, and why.
void reportLinkedFolder(const String& link, LinkVerdict verdict);
