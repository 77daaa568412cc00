// The checks that refuse a configuration before anything is created, copied
// or deleted: the number of source folders, the target folder and every
// source folder as full, usable paths, and no source folder overlapping the
// target folder or any source's target root.
#pragma once

#include "text/String.h"

// False after a refusal: its line has been logged, its box shown, and the
// program must end.
bool configurationAccepted();

// The refusal of one configured folder path (dest when `isTarget`, else a
// source folder), or an empty text when it can be used.
String pathRefusal(const String& configured, bool isTarget);
