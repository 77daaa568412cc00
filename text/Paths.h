// Path texts: the long-path form handed to the file system, and the pieces of a
// path. Pure text functions: none touches the file system. The separator is
// the backslash; a path whose second character is ':' is a drive path, any
// other is taken as a UNC path \\server\share\rest.
#pragma once

#include "text/String.h"
#include "text/TextSearch.h"

#include <optional>
#include <string>
#include <vector>

// \\?\C:\... for a drive path, \\?\UNC\server\share\... for a UNC path,
// "$$error$$" for anything else.
String longPath(const wchar_t* path);
// The same, false for a path that has none (a relative path, a single leading
// backslash, an empty path): "$$error$$" handed to the file system would name
// an item in the current folder.
bool toLongPath(const wchar_t* path, String& longForm);
// Back from the long form (or the device form \\.\): \\?\C:\a -> C:\a,
// \\?\UNC\srv\share -> \\srv\share (UNC in any letter case); any other text
// as it is.
String plainForm(const wchar_t* path);
inline String plainForm(const String& path) { return plainForm(path.orEmpty()); }

// The text with a backslash at its end (added unless it has one).
String withBackslash(String path);
// The text without the backslashes at its end, every one of them: for
// relative paths and for keys, where a root means nothing (C:\ gives C:).
String withoutTrailingBackslash(const String& path);
// The same for a full path handed to the file system, except that a drive
// root keeps its own: C: alone names the drive's current folder. A text of
// three characters or fewer is left whole (C:\ stays C:\; C:\a\ gives C:\a).
String withoutTrailingBackslashKeepingRoot(const String& path);

// A key under which paths that may name one item compare equal: upper-cased,
// backslashes never doubled and none at the end, and the dots and blanks at
// the end of each name dropped (the file system drops them from a plain path,
// Wine from a handle's name).
std::wstring pathKey(const wchar_t* path);
// The keys of every folder above the item whose key this is, nearest first
// (C:\A\B gives C:\A and C:; a relative A\B gives A).
std::vector<std::wstring> folderKeysAbove(const std::wstring& key);

// Whether a path lies in a folder, by whole components with letter case
// ignored (C:\data\x is in C:\DATA, C:\data2 is not); doubled and trailing
// backslashes count for nothing, the leading ones must agree (\\srv\share is
// no relative srv\share). How deep: -1 outside the folder, 0 the folder itself,
// 1 an item in it, and so on. The empty folder holds every relative path.
int depthInFolder(const wchar_t* path, const wchar_t* folder);
inline bool isAtOrBelow(const wchar_t* path, const wchar_t* folder) { return depthInFolder(path, folder) >= 0; }
inline bool isBelow(const wchar_t* path, const wchar_t* folder) { return depthInFolder(path, folder) > 0; }
inline bool isAtOrBelow(const String& path, const String& folder) {
    return isAtOrBelow(path.orEmpty(), folder.orEmpty());
}
inline bool isBelow(const String& path, const String& folder) { return isBelow(path.orEmpty(), folder.orEmpty()); }

String parentFolder(const String& path);   // text before the last backslash
String fileName(const String& path);       // text after the last backslash (one trailing skipped)
String extension(const String& path);      // text after the last '.' anywhere in the path
String fromFourthChar(const String& path); // C:\data\sub -> data\sub
String afterUncRoot(const String& path);   // \\srv\share\a\b -> a\b; "$$error$$" under four backslashes
// C:\data\photos -> data\photos, \\srv\share\docs -> docs; nothing for a
// drive or share root.
String folderStructureSuffix(const String& sourceFolder);
std::optional<String> uncRoot(const wchar_t* path);  // \\srv\share\a\b -> \\srv\share
