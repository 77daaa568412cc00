// What the file operations do with an item of the target folder that a
// delete or an overwrite would take: put it aside first (into the archive,
// when one is set), or let it go. Whoever keeps the old versions hands its
// functions down at start-up (setArchive, Archive.h), so that the file
// operations below it never need to know it. Until then, and with all three
// absent, nothing is put aside.
#pragma once

#include "text/String.h"

struct PutAsideHooks {
    // Whether a delete or an overwrite of the item (a plain path) puts it aside first.
    bool (*takes)(const String& item);
    // Puts it aside; `where` is where it now lies, `failure` the line that
    // says why it could not go (`forOverwrite` words it).
    bool (*putAside)(const String& item, bool forOverwrite, String& where, String& failure);
    // Puts an item back where it was (the copy that was to replace it failed).
    bool (*putBack)(const String& where, const String& item);
};

// Set at start-up, before any worker starts.
void handPutAside(const PutAsideHooks& hooks);

bool putsAside(const String& item);
bool putAside(const String& item, bool forOverwrite, String& where, String& failure);
bool putBack(const String& where, const String& item);

// Takes an existing target file out of the way of a copy or a rename onto it:
// put aside when it is to be (`where` says where it went), else it stays to be
// overwritten. False when it must not be replaced; `failure` then holds the
// line to log.
bool makeRoomFor(const String& target, String& where, String& failure);
