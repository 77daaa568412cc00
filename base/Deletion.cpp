#include "base/Deletion.h"

#include <windows.h>

#include "base/BaseTexts.h"
#include "base/FolderListing.h"
#include "base/FolderTrees.h"
#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/PutAside.h"
#include "base/TargetGuard.h"
#include "base/UiPosts.h"
#include "text/Paths.h"
#include "text/StringList.h"
#include "text/TextSearch.h"

static const int kAttempts = 3;
static const DWORD kDeletePauseMs = 10;

//--- Win32: deleting through a handle

// Opens the item itself (a link, not what it points to) for deletion.
static HANDLE openForDelete(const String& longForm, bool withAttributes) {
    DWORD access = DELETE | FILE_READ_ATTRIBUTES | (withAttributes ? FILE_WRITE_ATTRIBUTES : 0);
    return openItem(longForm.orEmpty(), access, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

bool markForDeletion(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// A read-only file cannot be deleted: its attributes are cleared first
// (FILE_ATTRIBUTE_NORMAL: none left), through the handle, so that a link's
// own attributes change, never those of what it points to.
static bool clearAttributes(HANDLE handle) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// Deletes the file `item` (plain; `longForm` its long form, below the
// anchor) unless it is not the file its name says.
static bool deleteFileBelow(const String& item, const String& longForm, Anchor& anchor) {
    HANDLE handle = openForDelete(longForm, true);
    bool withAttributes = handle != INVALID_HANDLE_VALUE;
    if (!withAttributes && GetLastError() == ERROR_ACCESS_DENIED) handle = openForDelete(longForm, false);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool deleted = false;
    if (openedInPlace(handle, item, anchor)) {
        deleted = markForDeletion(handle);
        if (!deleted && withAttributes && clearAttributes(handle)) deleted = markForDeletion(handle);
    }
    CloseHandle(handle);
    return deleted;
}

// Removes an empty folder, or a folder link as the link itself; a tagless
// link (Wine's view of a Linux one) is left alone, since every removal
// through it reaches what it points to.
static bool removeFolder(const String& longForm) {
    DWORD attributes;
    DWORD tag;
    if (!readLinkFacts(longForm, attributes, tag)) return false;
    if (isLinkReparse(attributes, tag) && tag == 0) return false;
    return RemoveDirectoryW(longForm.orEmpty()) != FALSE;
}

//--- trees

// C:\ or C:, \\server\share or \\server\share\ (and anything shorter).
static bool isRoot(const String& path) {
    if (path.length() <= 3) return true;
    if (path.charAt(1) == L':') return false;
    String rest = afterUncRoot(path);
    return rest.equals(kErrorText) || rest.isEmpty();
}

// A folder and everything below it, the folder already checked: files go
// first, then the folders deepest first. The walk never enters a folder link,
// and each file is checked against the anchor as a file alone would be, so a
// file link stays, and so does its folder.
static bool deleteFolderTree(const String& item, const String& longForm, Anchor& anchor) {
    StringList files;
    StringList folders;
    if (collectTree(item.orEmpty(), files, folders) == -1) return false;
    String itemLong;
    for (uint32_t i = 0; i < files.count(); ++i) {
        const String& file = files.get(i);
        if (toLongPath(file.orEmpty(), itemLong)) deleteFileBelow(file, itemLong, anchor);
    }
    for (uint32_t i = folders.count(); i-- > 0;) {
        if (toLongPath(folders.get(i).orEmpty(), itemLong)) removeFolder(itemLong);
    }
    return RemoveDirectoryW(longForm.orEmpty()) != FALSE;
}

// What a delete knows of an item before it takes it.
struct DeleteCase {
    String item;      // plain, no trailing backslash
    String longForm;
    DWORD attributes;
    DWORD tag;
};

// The checks every delete begins with; false when the item must not (or
// cannot) be taken.
static bool readDeleteCase(const wchar_t* path, DeleteCase& item) {
    // Without the trailing backslash: a folder link named with one is looked
    // through, not seen as a link.
    item.item = withoutTrailingBackslashKeepingRoot(String(path));
    if (isRoot(item.item)) return false;  // never a whole drive or share
    if (!toLongPath(item.item.orEmpty(), item.longForm)) return false;
    return readLinkFacts(item.longForm, item.attributes, item.tag);
}

static bool isFolder(const DeleteCase& item) { return (item.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool deleteTreeForGood(const wchar_t* path) {
    DeleteCase item;
    if (!readDeleteCase(path, item)) return false;
    Anchor anchor = anchorOf(item.item);
    if (!isFolder(item)) return deleteFileBelow(item.item, item.longForm, anchor);
    // No folder between the anchor and the folder may be a link.
    if (linkBetween(anchor.path, item.item)) return false;
    // The path may itself be a folder link: remove the link, walk nothing.
    if (isLinkReparse(item.attributes, item.tag)) return removeFolder(item.longForm);
    return deleteFolderTree(item.item, item.longForm, anchor);
}

// A delete: put aside for an item below the target folder when that is set,
// after the same checks as a delete for good (a folder link is only a link:
// it is removed, never put aside). `failure` is set when putting it aside
// failed.
static bool deleteOrPutAside(const wchar_t* path, String& failure) {
    DeleteCase item;
    if (!readDeleteCase(path, item)) return false;
    if (!putsAside(item.item)) return deleteTreeForGood(item.item.orEmpty());
    Anchor anchor = anchorOf(item.item);
    if (!isFolder(item)) {
        if (!fileInPlace(item.item, item.longForm, anchor)) return false;
    } else {
        if (linkBetween(anchor.path, item.item)) return false;
        if (isLinkReparse(item.attributes, item.tag)) return removeFolder(item.longForm);
    }
    String where;
    return putAside(item.item, false, where, failure);
}

bool deleteTree(const wchar_t* path) {
    String failure;
    bool deleted = deleteOrPutAside(path, failure);
    if (!failure.isEmpty()) logLine(failure, LogError);
    return deleted;
}

bool deleteWithRetry(const wchar_t* path) {
    beginBusyTitle(kDeletingTitle);
    bool deleted = false;
    String failure;
    for (int attempt = 0; attempt < kAttempts && !deleted; ++attempt) {
        deleted = deleteOrPutAside(path, failure);
        if (!deleted && attempt + 1 < kAttempts) Sleep(kDeletePauseMs);
    }
    endBusyTitle();
    if (!deleted && !failure.isEmpty()) logLine(failure, LogError);  // once, for the last attempt
    return deleted;
}
