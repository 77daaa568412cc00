/*
 * Wraps one FindFirstFileW search as open, step and close on a FolderListing the caller owns, and
 * compares names and folders through upper-cased keys.
 */
#include "sync/FolderListing.h"

#include "config/Settings.h"
#include "text/Paths.h"

bool openListing(FolderListing& listing, const String& folder) {
    String pattern = longPath(folder.orEmpty());
    pattern.append(L"*.*");
    listing.search = FindFirstFileW(pattern.orEmpty(), &listing.entry);
    // Read straight after the failed call, before another API call can overwrite the error.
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
    // name[2] is read only after two dots, so never past the terminator; "..." and ".x" count as
    // ordinary names.
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

std::wstring caseKey(const wchar_t* text, size_t length) {
    std::wstring key(text, length);
    // Works in place, so the key keeps the length of the text.
    if (!key.empty()) CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

static bool sameFolder(const String& folder, String other) {
    // Tested before the backslash goes on, so an empty path matches no folder.
    if (other.isEmpty()) return false;
    other.ensureTrailingBackslash();
    return folder.length() == other.length() &&
           caseKey(folder.orEmpty(), folder.length()) == caseKey(other.orEmpty(), other.length());
}

bool isTargetFolder(const String& folder, const String& targetRoot) {
    return sameFolder(folder, targetRoot) || sameFolder(folder, String(settings.targetFolder));
}
