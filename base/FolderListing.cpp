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
    listing.search = FindFirstFileW(pattern.orEmpty(), &listing.entry);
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
