// The checks that refuse a configuration before anything is created, copied
// or deleted: the number of source folders, the numbers of the newer keys
// within their ranges, the target folder and every source folder as full,
// usable paths, no source folder overlapping the target folder, any source's
// target root or another source; an archive folder, when one is set, as a
// full, usable path overlapping no source and no target root.
#pragma once

#include "text/String.h"

// False after a refusal: its line has been logged, its box shown, and the
// program must end.
bool configurationAccepted();

// How a refusal names one kind of configured folder path.
struct PathRefusalTexts {
    const wchar_t* notSet;   // the whole message for an empty path
    const wchar_t* named;    // the message's start, before the path as written
    const wchar_t* notFull;  // its end for a path that is not full
};
extern const PathRefusalTexts kTargetPathTexts;  // dest
extern const PathRefusalTexts kSourcePathTexts;  // each source folder
extern const PathRefusalTexts kArchivePathTexts;  // archive (may be empty: no archive)

// The refusal of one configured folder path, or an empty text when it can be
// used (a path setting added later asks the same with texts of its own).
String pathRefusal(const String& configured, const PathRefusalTexts& texts);
