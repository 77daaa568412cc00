// Moving and renaming files and folders, in the target and elsewhere. No
// rename goes through a link below the target folder: it would move items
// out of, or into, the folder the link points to.
#pragma once

// Up to three renames 200 ms apart. A file replaces an existing file of the
// new name (put aside first when that is set, as a copy over it would be); a
// folder never replaces anything, so it needs nothing put aside. A new letter
// case for the same name goes through a temporary name and is checked.
bool moveWithRetry(const wchar_t* oldPath, const wchar_t* newPath);
