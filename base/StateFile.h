// A small file of the program's own state beside the exe (held.txt): UTF-16
// text with its byte order mark, one item a line. It is written whole under
// a temporary name beside it, flushed, and then renamed over the old one, so
// that a crash or a power cut at any moment leaves the old version or the
// new one, never a mix.
#pragma once

#include <vector>

#include <windows.h>

#include "text/String.h"

// The lines of the file (none when it is missing). False when it exists but
// cannot be read (`error` says why).
bool readStateFile(const String& path, std::vector<String>& lines, DWORD& error);

// Replaces the file with these lines; no lines: the file is removed. 0, or
// the error of the step that failed (the old version then stays).
DWORD writeStateFile(const String& path, const std::vector<String>& lines);
