#include "base/FolderListing.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/ItemAccess.h"
#include "base/Platform.h"
#include "text/Paths.h"
#include "text/TextSearch.h"

// One read returns as many entries as this holds: a folder of a few hundred
// entries is read in one request.
static const DWORD kBlockSize = 64 * 1024;
// The largest entry a read can hold back for want of room: its fixed part and
// a name of 255 characters, rounded up, with a margin.
static const DWORD kLargestEntry = sizeof(FILE_FULL_DIR_INFO) + 2 * 512;

// Reads the next block of entries. False at the end, or when the folder
// cannot be read (`error` says why).
static bool readBlock(FolderListing& listing, bool first) {
    listing.next = kBlockSize;  // nothing left to take unless the read succeeds
    if (!listing.more) return false;
    FILE_INFO_BY_HANDLE_CLASS kind = first ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo;
    if (!GetFileInformationByHandleEx(listing.folder, kind, listing.block, kBlockSize)) {
        listing.more = false;
        listing.error = GetLastError();
        return false;
    }
    // Under Wine a read returns every entry that fits, so a block with room
    // left for the largest entry is the last: the read that would only
    // report the end (another round under the process's listing lock) is
    // spared. Windows gives no such promise, so it is asked again there.
    DWORD end = 0;
    for (DWORD offset = 0;;) {
        const FILE_FULL_DIR_INFO* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(listing.block + offset);
        end = offset + static_cast<DWORD>(offsetof(FILE_FULL_DIR_INFO, FileName)) + entry->FileNameLength;
        if (entry->NextEntryOffset == 0) break;
        offset += entry->NextEntryOffset;
    }
    if (end + kLargestEntry <= kBlockSize && runningUnderWine()) listing.more = false;
    listing.next = 0;
    return true;
}

// A drive or share root (ending with its backslash): a find gives no dot
// entries there, whatever the file system reports.
static bool isRootFolder(const String& folder) {
    if (folder.length() == 3 && folder.charAt(1) == L':') return true;
    if (folder.length() < 2 || folder.charAt(0) != L'\\' || folder.charAt(1) != L'\\') return false;
    String rest = afterUncRoot(folder);
    return rest.equals(kErrorText) || rest.isEmpty();
}

// The entry at `next` as a find would give it; moves `next` on (past the
// block's end after its last entry).
static void takeEntry(FolderListing& listing) {
    const FILE_FULL_DIR_INFO* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(listing.block + listing.next);
    WIN32_FIND_DATAW& entry = listing.entry;
    memset(&entry, 0, sizeof entry);
    entry.dwFileAttributes = info->FileAttributes;
    entry.ftCreationTime.dwLowDateTime = info->CreationTime.LowPart;
    entry.ftCreationTime.dwHighDateTime = static_cast<DWORD>(info->CreationTime.HighPart);
    entry.ftLastAccessTime.dwLowDateTime = info->LastAccessTime.LowPart;
    entry.ftLastAccessTime.dwHighDateTime = static_cast<DWORD>(info->LastAccessTime.HighPart);
    entry.ftLastWriteTime.dwLowDateTime = info->LastWriteTime.LowPart;
    entry.ftLastWriteTime.dwHighDateTime = static_cast<DWORD>(info->LastWriteTime.HighPart);
    entry.nFileSizeHigh = static_cast<DWORD>(info->EndOfFile.HighPart);
    entry.nFileSizeLow = info->EndOfFile.LowPart;
    // A reparse point's tag comes where the extended attributes' size would.
    if (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) entry.dwReserved0 = info->EaSize;
    size_t length = info->FileNameLength / sizeof(wchar_t);
    if (length >= MAX_PATH) length = MAX_PATH - 1;  // no file system gives longer names
    memcpy(entry.cFileName, info->FileName, length * sizeof(wchar_t));
    entry.cFileName[length] = 0;
    listing.next = info->NextEntryOffset ? listing.next + info->NextEntryOffset : kBlockSize;
}

// Takes the next entry to hand out, reading the next block when needed.
// False at the end.
static bool nextEntry(FolderListing& listing, bool first) {
    for (;;) {
        if (listing.next >= kBlockSize && !readBlock(listing, first)) return false;
        first = false;
        takeEntry(listing);
        if (!listing.skipDots || !isDotEntry(listing.entry.cFileName)) return true;
    }
}

bool openListing(FolderListing& listing, const String& folder) {
    listing.folder = INVALID_HANDLE_VALUE;
    listing.block = nullptr;
    listing.next = kBlockSize;
    listing.more = false;
    String plain = withBackslash(folder);
    listing.skipDots = isRootFolder(plain);
    String path = longPath(plain.orEmpty());
    // Without a long form the path would name something in the current folder.
    if (path.equals(kErrorText)) {
        listing.error = ERROR_INVALID_NAME;
        return false;
    }
    // Shared for deletion too, which a find under Wine is not: while the
    // program lists a folder, the user may still rename or remove it.
    listing.folder = openItem(path.orEmpty(), FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_FLAG_BACKUP_SEMANTICS);
    if (listing.folder == INVALID_HANDLE_VALUE) {
        listing.error = GetLastError();
        // A missing folder: the path is not found, as a find of its entries says.
        if (listing.error == ERROR_FILE_NOT_FOUND) listing.error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    listing.block = static_cast<char*>(malloc(kBlockSize));
    listing.more = listing.block != nullptr;
    listing.error = listing.block ? 0 : ERROR_NOT_ENOUGH_MEMORY;
    if (nextEntry(listing, true)) {
        listing.error = 0;
        return true;
    }
    if (listing.error == 0) listing.error = ERROR_NO_MORE_FILES;  // only dot entries
    // As a find says it: no entry at all, or a name that is no folder's.
    if (listing.error == ERROR_NO_MORE_FILES) listing.error = ERROR_FILE_NOT_FOUND;
    if (listing.error == ERROR_INVALID_PARAMETER) listing.error = ERROR_DIRECTORY;
    DWORD error = listing.error;
    closeListing(listing);
    listing.error = error;
    return false;
}

bool nextListingEntry(FolderListing& listing) {
    return listing.block && nextEntry(listing, false);
}

void closeListing(FolderListing& listing) {
    if (listing.folder != INVALID_HANDLE_VALUE) CloseHandle(listing.folder);
    listing.folder = INVALID_HANDLE_VALUE;
    free(listing.block);
    listing.block = nullptr;
}

bool isDotEntry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

bool isLinkReparse(DWORD attributes, DWORD tag) {
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    return tag == 0 || IsReparseTagNameSurrogate(tag);
}

bool readLinkFacts(const String& longForm, DWORD& attributes, DWORD& tag) {
    tag = 0;
    attributes = GetFileAttributesW(longForm.orEmpty());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW(longForm.orEmpty(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return true;  // no tag known: taken as a link
    FindClose(search);
    tag = reparseTagOf(entry);
    return true;
}
