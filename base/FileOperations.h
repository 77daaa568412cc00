// File operations that every subsystem shares. Paths go to the file system in
// their long-path form (\\?\...) unless a function says otherwise. Failures
// are results; only copyItem talks to the user (the locked-file status line
// and the window title).
#pragma once

#include <atomic>
#include <cstdint>

#include <windows.h>

#include "text/String.h"
#include "text/StringList.h"

enum PathKind : int { PathMissing = -1, PathFolder = 0, PathFile = 1 };
enum CopyResult : int { CopyFailed = 0, CopyDone = 1, CopyPostponed = 2 };

int probePath(const wchar_t* path);
bool attributesExist(const wchar_t* path);
bool pathExists(const wchar_t* path);
int64_t fileSize(const wchar_t* path);  // -1 when it cannot be read
bool isLocked(const wchar_t* path);
// Every missing folder along the path; nothing at or below the target folder
// while the target folder itself is missing (see copyItem).
bool createFolderTree(const wchar_t* folderPath);
// Copies a file, or makes a folder's tree. Replacing an existing target file,
// like every other copy onto one, first moves it into the archive when one is
// set; no copy is made when it cannot. Never makes the target folder again
// when it is missing (nor anything below or above it): that is left to the
// folder checks and the mirror's watch of the target.
int copyItem(const wchar_t* source, const wchar_t* target);
// Up to three renames 200 ms apart. A file replaces an existing file of the
// new name (archived first, as a copy over it would be); a folder never
// replaces anything. A new letter case for the same name goes through a
// temporary name and is checked.
bool moveWithRetry(const wchar_t* oldPath, const wchar_t* newPath);

// Copies the source onto the target (both in their long form), replacing it
// even when it is read-only or hidden; a copy that fails leaves no short file
// with the source's last-write time behind, which would look up to date. The
// copy stops at its next block once the shutdown begins or `keepGoing` (when
// given) is cleared, and its partial target is removed. `targetAbsent`: the
// caller's listing showed no target (it is not looked up first).
bool copyFileOver(const wchar_t* longSource, const wchar_t* longTarget,
                  const std::atomic<bool>* keepGoing = nullptr, bool targetAbsent = false);

// True when a folder between the target folder and the item (a plain path
// below it) is a junction or symbolic link: a write there would land wherever
// the link points. Every write into the target is refused then.
bool linkOnTheWay(const String& item);

int collectTree(const wchar_t* folder, StringList& files, StringList& folders);

// Deletes a file, or a folder with everything below it; an item below the
// target folder goes into the archive instead when one is set (Archive.h),
// and stays when it cannot go there (the error line is logged).
bool deleteTree(const wchar_t* path);

// deleteTree with up to three attempts 10 ms apart, the window title reading
// "Deleting Please Wait...." meanwhile.
bool deleteWithRetry(const wchar_t* path);

// The delete itself, never into the archive: the archive's own (its old day
// folders, the originals it has copied from another volume).
bool deleteTreeForGood(const wchar_t* path);

// The folder below which no write and no delete may go through a link (the
// target folder). Set once at start-up by the configuration load.
void protectTargetFolder(const wchar_t* targetFolder);

// CreateFileW on the plain path; OPEN_ALWAYS when create, else OPEN_EXISTING.
// nullptr when the call fails.
HANDLE openFile(const wchar_t* path, DWORD access, DWORD shareMode, bool create);

inline int probePath(const String& p) { return probePath(p.orEmpty()); }
inline bool attributesExist(const String& p) { return attributesExist(p.orEmpty()); }
inline bool pathExists(const String& p) { return pathExists(p.orEmpty()); }
