#include "base/FolderListing.h"

#include "text/Paths.h"
#include "text/TextSearch.h"

bool openListing(FolderListing& listing, const String& folder) {
    String pattern = longPath(withBackslash(folder).orEmpty());
    listing.search = INVALID_HANDLE_VALUE;
    // Without a long form the pattern would name something in the current folder.
    if (pattern.equals(kErrorText)) {
        listing.error = ERROR_INVALID_NAME;
        return false;
    }
    pattern.append(L"*.*");
    // No short names (nobody reads them) and the largest buffer: a folder of
    // a few hundred entries is read in one request.
    listing.search = FindFirstFileExW(pattern.orEmpty(), FindExInfoBasic, &listing.entry,
                                      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    listing.error = listing.search == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    return listing.search != INVALID_HANDLE_VALUE;
}

bool nextListingEntry(FolderListing& listing) {
    return FindNextFileW(listing.search, &listing.entry) != FALSE;
}

void closeListing(FolderListing& listing) {
    if (listing.search != INVALID_HANDLE_VALUE) FindClose(listing.search);
    listing.search = INVALID_HANDLE_VALUE;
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
