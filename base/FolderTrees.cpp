#include "base/FolderTrees.h"

#include <optional>

#include <windows.h>

#include "base/FolderListing.h"
#include "base/ItemAccess.h"
#include "base/TargetGuard.h"
#include "text/Paths.h"
#include "text/Text.h"
#include "text/TextSearch.h"

// Creates one level unless it is there already, as a folder or as a file
// (one attribute read: a level another program holds open is there too).
static bool ensureLevel(const String& level) {
    String longForm;
    if (!toLongPath(level.orEmpty(), longForm)) return false;
    if (GetFileAttributesW(longForm.orEmpty()) != INVALID_FILE_ATTRIBUTES) return true;
    if (CreateDirectoryW(longForm.orEmpty(), nullptr)) return true;
    // Made meanwhile by another thread.
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

bool createFolderTree(const wchar_t* folderPath) {
    String path(folderPath);
    if (path.length() < 4) return false;
    if (linkOnTheWay(path)) return false;
    // Neither the target folder nor a folder above it: those are outside the mirror.
    if (inMissingTargetFolder(path)) return false;
    String level;
    String rest;
    if (path.charAt(1) == L':') {
        level = String(path.text(), 1);
        level.append(L":\\");
        rest = fromFourthChar(path);
    } else {
        rest = afterUncRoot(path);
        // \\server\share alone: nothing below the share to create.
        if (rest.equals(kErrorText)) return probePath(path) == PathFolder;
        std::optional<String> root = uncRoot(path.text());
        if (root) level = *root;
        level.append(L"\\");
    }
    uint32_t position = 0;
    while (position < rest.length()) {
        std::optional<String> component = nextToken(rest.text(), L'\\', position);
        if (!component) break;
        if (component->isEmpty()) continue;  // doubled or trailing backslash
        level.append(*component);
        level.append(L"\\");
        if (!ensureLevel(level)) return false;
    }
    return true;
}

int collectTree(const wchar_t* folder, StringList& files, StringList& folders) {
    String base(folder);
    base.ensureTrailingBackslash();
    FolderListing listing;
    if (!openListing(listing, base)) return -1;
    do {
        const WIN32_FIND_DATAW& entry = listing.entry;
        if (isDotEntry(entry.cFileName)) continue;
        String item(base);
        item.append(entry.cFileName);
        if (!isFolderEntry(entry)) {
            files.append(item);
            continue;
        }
        folders.append(item);
        // A link is listed, never walked: a delete of the tree would reach what it shows.
        if (!isLinkEntry(entry)) {
            item.appendChar(L'\\');
            collectTree(item.orEmpty(), files, folders);
        }
    } while (nextListingEntry(listing));
    closeListing(listing);
    return 0;
}
