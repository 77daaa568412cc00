// Path texts: the long-path form handed to the file system, and the pieces of a
// path. Pure text functions: none touches the file system. The separator is
// the backslash; a path whose second character is ':' is a drive path, any
// other is taken as a UNC path \\server\share\rest.
#pragma once

#include "text/String.h"
#include "text/TextSearch.h"

#include <optional>

// \\?\C:\... for a drive path, \\?\UNC\server\share\... for a UNC path,
// "$$error$$" for anything else.
String longPath(const wchar_t* path);

// The text with a backslash at its end (added unless it has one).
String withBackslash(String path);

String parentFolder(const String& path);   // text before the last backslash
String fileName(const String& path);       // text after the last backslash (one trailing skipped)
String extension(const String& path);      // text after the last '.' anywhere in the path
String fromFourthChar(const String& path); // C:\data\sub -> data\sub
String afterUncRoot(const String& path);   // \\srv\share\a\b -> a\b; "$$error$$" under four backslashes
// C:\data\photos -> data\photos, \\srv\share\docs -> docs; nothing for a
// drive or share root.
String folderStructureSuffix(const String& sourceFolder);
std::optional<String> uncRoot(const wchar_t* path);  // \\srv\share\a\b -> \\srv\share
