// Opening and probing files and folders. Every handle the program opens on
// an item is opened here, so that the sharing it grants other programs is
// decided in one place: an item the program merely looks at, lists, watches
// or copies from stays the user's to use, rename or delete meanwhile. Paths
// go to the file system in their long form unless a function says otherwise.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "text/String.h"

enum PathKind : int { PathMissing = -1, PathFolder = 0, PathFile = 1 };

// Opens an existing file or folder (the path as given), shared for reading,
// writing and deletion. `flags`: FILE_FLAG_BACKUP_SEMANTICS for a folder, and
// any other the caller needs. INVALID_HANDLE_VALUE when it fails
// (GetLastError says why).
HANDLE openItem(const wchar_t* path, DWORD access, DWORD flags);
// openItem to read what the item is (its identity, where it resolves): a
// file or a folder, links followed.
HANDLE openToQuery(const wchar_t* path);

// Where the item open in `handle` resolves: its final path, links followed,
// with a drive letter (\\?\C:\... or \\?\UNC\...), however long. False
// when the system cannot say.
bool finalPathOf(HANDLE handle, std::wstring& path);
// Creates a file (the path as given) that no other handle may share while
// it is written: CREATE_NEW or CREATE_ALWAYS. INVALID_HANDLE_VALUE when it fails.
HANDLE createUnshared(const wchar_t* path, DWORD access, DWORD disposition, DWORD flags);
// A file of the program's own (config.ini, banlist.ban, log.txt) on its plain
// path, with the sharing the caller gives; OPEN_ALWAYS when create, else
// OPEN_EXISTING. nullptr when the call fails.
HANDLE openFile(const wchar_t* path, DWORD access, DWORD shareMode, bool create);

// A folder, a file, or missing: also missing when another program holds the
// item refusing to share it for reading, or access is denied.
int probePath(const wchar_t* path);
bool attributesExist(const wchar_t* path);
// True only when the file system says that nothing has the name (not when the
// item cannot be read, or the name cannot be): an item already gone, such as
// a temporary file renamed or a file deleted before its record came up.
bool itemAbsent(const wchar_t* path);
bool pathExists(const wchar_t* path);  // its directory entry can be found
int64_t fileSize(const wchar_t* path);  // -1 when it cannot be read
// True when another program holds an existing file refusing to share it
// for reading and writing.
bool isLocked(const wchar_t* path);

inline int probePath(const String& p) { return probePath(p.orEmpty()); }
inline bool attributesExist(const String& p) { return attributesExist(p.orEmpty()); }
inline bool itemAbsent(const String& p) { return itemAbsent(p.orEmpty()); }
inline bool pathExists(const String& p) { return pathExists(p.orEmpty()); }
