// Delete synchronization of one source folder: what lies below its target
// root without a counterpart in the source is removed, folders first.
#pragma once

#include "text/String.h"
#include "text/StringList.h"

// Always 0.
int deleteSync(String sourceRoot, String targetRoot);

// Append the full path of every folder (or file) beneath `folder`, which ends
// with a backslash, at any depth, in pre-order. 0, or -1 when `folder` itself
// cannot be listed. Linked folders are listed but never entered.
int collectFolders(const String& folder, StringList& list);
int collectFiles(const String& folder, StringList& list);
