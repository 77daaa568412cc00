/*
 * Turns each folder path into a FolderPlace and compares two of them in both directions.
 * folderPlace splits the path into components, climbs to the deepest level that can be resolved,
 * and records an identity for each resolved level from the root down, stopping at the first that
 * cannot be read. placesOverlap tries the text test before the identities. No state is shared
 * between calls, so a caller comparing many folders can build each place once and reuse it,
 * sparing repeated opens.
 */
#include "config/FolderOverlap.h"

#include <windows.h>

#include "base/ItemAccess.h"
#include "text/LetterCase.h"
#include "text/Paths.h"

// The components as written: the root (C: or \\server\share), then each
// name; empty components (doubled or trailing backslashes) are skipped.
static std::vector<std::wstring> componentsOf(const std::wstring& text) {
    std::vector<std::wstring> components;
    size_t start = 0;
    if (text.compare(0, 2, L"\\\\") == 0) {
        size_t server = text.find(L'\\', 2);
        size_t share = server == std::wstring::npos ? std::wstring::npos : text.find(L'\\', server + 1);
        // Without a backslash after the share name, `share` is npos and substr takes the whole
        // text: \\srv\share is one component, while \\srv\share\a gives \\srv\share, then a.
        components.push_back(text.substr(0, share));
        if (share == std::wstring::npos) return components;
        start = share + 1;
    }
    while (start < text.size()) {
        size_t end = text.find(L'\\', start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start) components.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

static std::vector<std::wstring> upperCased(std::vector<std::wstring> components) {
    for (std::wstring& component : components) component = caseKey(component);
    return components;
}

// The long form of the first `count` components, for opening.
static std::wstring prefixPath(const std::vector<std::wstring>& components, size_t count) {
    // Needs a non-empty list and a count of at least 1.
    const std::wstring& root = components[0];
    std::wstring path = root.compare(0, 2, L"\\\\") == 0 ? L"\\\\?\\UNC\\" + root.substr(2) : L"\\\\?\\" + root;
    for (size_t i = 1; i < count; ++i) path += L"\\" + components[i];
    return path + (count == 1 ? L"\\" : L"");
}

FileIdentity folderIdentity(const wchar_t* path) {
    FileIdentity identity = {0, 0, false};
    HANDLE handle = openToQuery(path);
    if (handle == INVALID_HANDLE_VALUE) return identity;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(handle, &information)) {
        identity.volume = information.dwVolumeSerialNumber;
        // Widened before the shift, since shifting a 32-bit value by 32 bits is undefined.
        identity.index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
        identity.known = true;
    }
    CloseHandle(handle);
    return identity;
}

std::wstring resolvedFolderPath(const wchar_t* path) {
    HANDLE handle = openToQuery(path);
    if (handle == INVALID_HANDLE_VALUE) return std::wstring();
    wchar_t buffer[4096];
    DWORD length = GetFinalPathNameByHandleW(handle, buffer, 4096, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    // Given too small a buffer, the call returns the size it needs, so 4096 or more means there is
    // no usable text.
    if (length == 0 || length >= 4096) return std::wstring();
    String plain = plainForm(String(buffer, length));
    return std::wstring(plain.orEmpty(), plain.length());
}

FolderPlace textPlace(const String& folder) {
    FolderPlace place;
    place.text = folder;
    place.components = upperCased(componentsOf(std::wstring(folder.orEmpty(), folder.length())));
    return place;
}

FolderPlace folderPlace(const String& folder) {
    FolderPlace place = textPlace(folder);
    std::vector<std::wstring> written = componentsOf(std::wstring(folder.orEmpty(), folder.length()));
    // The deepest existing folder, looked for from the path itself upwards.
    size_t existing = written.size();
    std::wstring resolved;
    // For C:\data\new\x with only C:\data present, this stops at existing = 2, leaving new and x
    // as the rest.
    for (; existing > 0; --existing) {
        resolved = resolvedFolderPath(prefixPath(written, existing).c_str());
        if (!resolved.empty()) break;
    }
    if (existing == 0) return place;  // nothing of it exists: the text test alone
    std::vector<std::wstring> components = componentsOf(resolved);
    for (size_t count = 1; count <= components.size(); ++count) {
        FileIdentity identity = folderIdentity(prefixPath(components, count).c_str());
        // Stopping here keeps the identities unbroken from the root, so a position in the list
        // also tells how many resolved components it covers.
        if (!identity.known) break;
        place.identities.push_back(identity);
    }
    // With S: substituted for C:\data, S:\new resolves to C: and data, and new is added back here.
    components.insert(components.end(), written.begin() + existing, written.end());
    place.resolved = upperCased(components);
    return place;
}

static bool sameIdentity(const FileIdentity& a, const FileIdentity& b) {
    // Unknown identities are all zeros and would equal each other without the `known` tests.
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

// Whether `components` from `start` on begin with `tail` from `tailStart` on.
static bool beginsWith(const std::vector<std::wstring>& components, size_t start,
                       const std::vector<std::wstring>& tail, size_t tailStart) {
    // These sizes are unsigned: without this line the subtractions below could wrap round.
    if (components.size() < start || tail.size() < tailStart) return false;
    if (components.size() - start < tail.size() - tailStart) return false;
    for (size_t i = tailStart; i < tail.size(); ++i) {
        if (components[start + i - tailStart] != tail[i]) return false;
    }
    return true;
}

static bool withinByText(const FolderPlace& inner, const FolderPlace& outer) {
    return isAtOrBelow(inner.text, outer.text);
}

// The deepest existing folder of `outer` is on the resolved way to `inner`,
// and what follows it in `outer` follows it in `inner` too.
static bool withinByIdentity(const FolderPlace& inner, const FolderPlace& outer) {
    // Also keeps size() - 1 from wrapping when nothing of `outer` could be identified.
    if (outer.identities.empty()) return false;
    size_t deepest = outer.identities.size() - 1;
    for (size_t j = 0; j < inner.identities.size(); ++j) {
        if (!sameIdentity(inner.identities[j], outer.identities[deepest])) continue;
        // Outer C:\data\new with only C:\data present has deepest = 1. Inner C:\data\new\x matches
        // at j = 1 and goes on with new, so it lies within; C:\data\other does not.
        if (beginsWith(inner.resolved, j + 1, outer.resolved, deepest + 1)) return true;
    }
    return false;
}

static bool byIdentity(const FolderPlace& a, const FolderPlace& b) {
    return withinByIdentity(a, b) || withinByIdentity(b, a);
}

bool placesOverlap(const FolderPlace& a, const FolderPlace& b) {
    // A path without components, such as an empty one, overlaps nothing.
    if (a.components.empty() || b.components.empty()) return false;
    return withinByText(a, b) || withinByText(b, a) || byIdentity(a, b);
}

// textPlace leaves the identities empty, so the identity half of placesOverlap answers false and
// the disk is not touched.
bool foldersOverlapByText(const String& a, const String& b) {
    return placesOverlap(textPlace(a), textPlace(b));
}

bool foldersOverlapByIdentity(const String& a, const String& b) { return byIdentity(folderPlace(a), folderPlace(b)); }

bool foldersOverlap(const String& a, const String& b) { return placesOverlap(folderPlace(a), folderPlace(b)); }
