// The guard of the target folder: no write and no delete goes through a link
// below it, and nothing makes it again while it is missing.
//
// A link is a reparse point whose tag is a name surrogate or that has no tag
// at all (FolderListing.h). Every folder between the target folder and an
// item must be no link (one attribute read each; a reparse point's tag is read
// only for one that is a reparse point); the target folder itself may lie
// below a link. Wine shows a Linux symbolic link to a file as a plain file,
// and deleting or overwriting it reaches the file it points to: with the Wine
// ways (WineWays.h) an existing file is deleted or replaced only when the
// handle opened on it resolves where its name says, that is the resolution of
// its anchor folder (the target folder, read once and reused for a short
// while, or the item's parent for an item elsewhere) followed by the rest of
// the name. The check uses the handle that acts, so what was checked is what
// goes. On Windows a file link carries its tag and the attributes answer
// alone. A resolution that cannot be read leaves the decision to the
// attributes.
#pragma once

#include <string>

#include <windows.h>

#include "text/String.h"

// The folder below which no write and no delete may go through a link (the
// target folder). Set once at start-up by the configuration load.
void protectTargetFolder(const wchar_t* targetFolder);

// True when a folder between the target folder and the item (a plain path
// below it) is a junction or symbolic link: a write there would land wherever
// the link points. Every write into the target is refused then.
bool linkOnTheWay(const String& item);

// True when a folder strictly below `top` and above `item` (both plain, the
// item below the top) is a link. A missing folder ends the check: so is
// everything below it, which a write creates afresh.
bool linkBetween(const String& top, const String& item);

// True when `path` is the target folder or lies below it while the target
// folder itself is missing: only the folder checks and the mirror's watch of
// the target make it again (with their lines), never a copy or a walk on the
// way, which would make a target that is gone (a drive unplugged, a folder
// deleted by hand) look present while it is nearly empty, and would make the
// folders above it, outside the mirror.
bool inMissingTargetFolder(const String& path);

// A folder against which the items below it are checked, and its resolution
// in either of the two ways of reading one, read when first needed.
struct Anchor {
    String path;        // plain
    std::wstring key;   // of the path, as resolutions are compared
    bool isTarget;      // the target folder: its resolution is shared and reused
    bool known[2];      // per way of reading: read (or tried)
    bool readable[2];
    std::wstring resolved[2];
};

// The target folder for an item below it, else the item's parent folder.
Anchor anchorOf(const String& item);

// Whether the item open in `handle` (`item` its plain path, below the anchor)
// is the item its name says, so that acting on the handle acts on it: under
// the Wine ways where it resolves; where that cannot be told, no folder
// between the anchor and the item may be a link.
bool openedInPlace(HANDLE handle, const String& item, Anchor& anchor);
// The same for a file not yet open (`longForm` its long form).
bool fileInPlace(const String& item, const String& longForm, Anchor& anchor);

// An existing file (`attributes` read from `longForm`) may be replaced only
// when it is no link: its tag tells, and under the Wine ways where it resolves.
// Items outside the target folder are not judged.
bool replaceableInPlace(const String& item, const String& longForm, DWORD attributes);
