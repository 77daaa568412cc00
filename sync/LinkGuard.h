// Linked folders inside a source (a junction or folder link the user made to
// another tree) are walked as the folder they show, as Explorer shows it. A
// link can lead back into a folder above it, so the walks keep the folders on
// their way down, and a linked folder is entered only when it can be read and
// is none of them: the same volume serial number and file index. Reading an
// identity opens the folder (a device request under Wine), so identities are
// read only once a link is met, and each folder's only once.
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
};

// Whether the linked folder `link` (below the folder in hand) may be walked.
LinkVerdict judgeLinkedFolder(WayDown& way, const String& link);
