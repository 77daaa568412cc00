// A folder path from config.ini made into the one full, plain path that the
// program uses from then on, or the reason why it cannot be used. Every
// configured path goes through here once, when the configuration is read.
//
// A path wholly in double quotes (as Explorer's "Copy as path" gives it) is
// taken without them. The path is then normalised the way Windows normalises
// a plain path: a \\?\ (or \\.\) prefix is taken off, "/" becomes "\",
// GetFullPathNameW resolves "." and ".." and repeated backslashes, and every
// component loses its trailing dots and blanks (a component left empty goes).
// A drive root keeps its backslash (C:\), and so does a share root
// (\\server\share\); any other path ends without one.
#pragma once

#include <cstdint>

#include "text/String.h"

// The longest folder path the program watches or mirrors into.
constexpr uint32_t kMaxFolderPathLength = 1024;

enum PathProblem : int {
    PathUsable = 0,
    PathEmpty,     // nothing, or blanks only
    PathRelative,  // neither a drive letter with its backslash nor \\server\share
    PathInvalid,   // a character no folder name may hold, or a device name
    PathTooLong,   // more than kMaxFolderPathLength characters once normalised
};

struct NormalisedPath {
    String path;  // the normalised path; the text as configured when it has a problem
    int problem;  // PathProblem
};

NormalisedPath normalisedPath(const String& configured);
