// Deleting files and folder trees in the target and elsewhere. No delete
// reaches what a link points to: a folder link is removed as the link itself
// (or left in place where that would reach its target: Wine's view of a Linux
// link), a tree's walk never enters one, and every file is checked against
// its anchor before its handle deletes it (TargetGuard.h). A drive or share
// root is never deleted.
#pragma once

#include <windows.h>

// Deletes a file, or a folder with everything below it; an item below the
// target folder is put aside instead when that is set (PutAside.h: the
// archive), and stays when it cannot go there (the error line is logged).
bool deleteTree(const wchar_t* path);

// deleteTree with up to three attempts 10 ms apart, the window title reading
// "Deleting Please Wait...." meanwhile.
bool deleteWithRetry(const wchar_t* path);

// The delete itself, never put aside: the archive's own (its old day
// folders, the originals it has copied from another volume), and what a copy
// cut short leaves.
bool deleteTreeForGood(const wchar_t* path);

// Deletes the item open in `handle` (opened with DELETE access) once the
// last handle on it closes: what is deleted is what was opened.
bool markForDeletion(HANDLE handle);
