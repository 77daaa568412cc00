#include "base/TargetGuard.h"

#include <vector>

#include "base/FolderListing.h"
#include "base/ItemAccess.h"
#include "base/WineWays.h"
#include "text/Paths.h"

// How long the target folder's resolution is reused (one synchronization's
// deletes, one burst's copies) before it is read again.
static const DWORD kAnchorReuseMs = 2000;

// The target folder, below which nothing is written or deleted through a
// link. Set once at start-up, before any worker starts; only read afterwards.
static String protectedTarget;

void protectTargetFolder(const wchar_t* targetFolder) { protectedTarget = String(targetFolder); }

//--- keys (pathKey, text/Paths.h)

// `key` lies below `folderKey` (both keys; an empty folder holds nothing).
static bool keyBelow(const std::wstring& key, const std::wstring& folderKey) {
    return !folderKey.empty() && isBelow(key.c_str(), folderKey.c_str());
}

static bool belowTargetFolder(const String& item) {
    return keyBelow(pathKey(item.orEmpty()), pathKey(protectedTarget.orEmpty()));
}

bool inMissingTargetFolder(const String& path) {
    std::wstring target = pathKey(protectedTarget.orEmpty());
    if (target.empty()) return false;
    if (!isAtOrBelow(pathKey(path.orEmpty()).c_str(), target.c_str())) return false;
    return !attributesExist(protectedTarget);
}

//--- links on the way

static bool isLinkAt(const String& longForm) {
    DWORD attributes;
    DWORD tag;
    return readLinkFacts(longForm, attributes, tag) && isLinkReparse(attributes, tag);
}

bool linkBetween(const String& top, const String& item) {
    std::wstring topKey = pathKey(top.orEmpty());
    const wchar_t* text = item.orEmpty();
    uint32_t length = item.length();
    while (length > 0 && text[length - 1] == L'\\') --length;  // the item itself is not checked
    bool below = false;
    for (uint32_t end = 1; end < length; ++end) {
        if (text[end] != L'\\' || text[end - 1] == L'\\') continue;
        String folder(text, end);
        if (!below) below = keyBelow(pathKey(folder.orEmpty()), topKey);
        if (!below) continue;  // the top or above it
        String longForm;
        if (!toLongPath(folder.orEmpty(), longForm)) return false;
        DWORD attributes;
        DWORD tag;
        if (!readLinkFacts(longForm, attributes, tag)) return false;
        if (isLinkReparse(attributes, tag)) return true;
    }
    return false;
}

bool linkOnTheWay(const String& item) {
    if (!belowTargetFolder(item)) return false;
    return linkBetween(protectedTarget, item);
}

//--- resolved paths (the Wine ways; see the header)

// The two ways to read where a handle resolves, as keys: its final path
// (volume and path in one; Wine's refuses a path longer than MAX_PATH), or
// the volume serial number with the path on that volume (a device request
// under Wine, so only when the first cannot answer).
enum ResolvedForm { FinalPathForm, VolumeForm };

static bool resolvedKeyOf(HANDLE handle, ResolvedForm form, std::wstring& key) {
    if (form == FinalPathForm) {
        std::wstring name;
        if (!finalPathOf(handle, name)) return false;
        key = L"F:" + pathKey(name.c_str());
        return true;
    }
    BY_HANDLE_FILE_INFORMATION identity;
    if (!GetFileInformationByHandle(handle, &identity)) return false;
    // FILE_NAME_INFO and room for the longest path.
    std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    FILE_NAME_INFO* name = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, name, static_cast<DWORD>(buffer.size()))) {
        return false;
    }
    key = L"V" + std::to_wstring(identity.dwVolumeSerialNumber) + L":";
    key += pathKey(std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t)).c_str());
    return true;
}

static Anchor anchorAt(const String& folder, bool isTarget) {
    Anchor anchor;
    anchor.path = folder;
    anchor.key = pathKey(folder.orEmpty());
    anchor.isTarget = isTarget;
    anchor.known[0] = anchor.known[1] = false;
    anchor.readable[0] = anchor.readable[1] = false;
    return anchor;
}

static void resolveAnchor(Anchor& anchor, ResolvedForm form) {
    anchor.known[form] = true;
    anchor.readable[form] = false;
    String longForm;
    if (!toLongPath(anchor.path.orEmpty(), longForm)) return;
    HANDLE handle = openToQuery(longForm.orEmpty());
    if (handle == INVALID_HANDLE_VALUE) return;
    anchor.readable[form] = resolvedKeyOf(handle, form, anchor.resolved[form]);
    CloseHandle(handle);
}

// The target folder's resolution, shared by every thread that deletes or
// replaces below it: read once, reused for kAnchorReuseMs. Guarded by
// sharedTargetGuard (held for one resolution at most).
static SRWLOCK sharedTargetGuard = SRWLOCK_INIT;
static Anchor sharedTarget = anchorAt(String(), true);
static DWORD sharedTargetTime = 0;

// The anchor's resolution in `form`; `fresh` reads the target folder's again.
static bool anchorResolution(Anchor& anchor, ResolvedForm form, bool fresh, std::wstring& resolved) {
    if (!anchor.isTarget) {
        if (!anchor.known[form]) resolveAnchor(anchor, form);
        resolved = anchor.resolved[form];
        return anchor.readable[form];
    }
    AcquireSRWLockExclusive(&sharedTargetGuard);
    DWORD now = GetTickCount();
    if (sharedTarget.key != anchor.key || now - sharedTargetTime >= kAnchorReuseMs || fresh) {
        sharedTarget = anchorAt(anchor.path, true);
        sharedTargetTime = now;
    }
    if (!sharedTarget.known[form]) resolveAnchor(sharedTarget, form);
    resolved = sharedTarget.resolved[form];
    bool readable = sharedTarget.readable[form];
    ReleaseSRWLockExclusive(&sharedTargetGuard);
    return readable;
}

enum Placement { InPlace, Elsewhere, CannotTell };

static Placement compareResolved(HANDLE item, const std::wstring& rest, Anchor& anchor,
                                 ResolvedForm form) {
    std::wstring resolved;
    if (!resolvedKeyOf(item, form, resolved)) return CannotTell;
    std::wstring anchorKey;
    if (!anchorResolution(anchor, form, false, anchorKey)) return CannotTell;
    if (resolved == anchorKey + rest) return InPlace;
    // The shared resolution may be a moment old: a fresh one decides.
    if (!anchor.isTarget || !anchorResolution(anchor, form, true, anchorKey)) return Elsewhere;
    return resolved == anchorKey + rest ? InPlace : Elsewhere;
}

// Whether the item open in `handle` (named `item`, below the anchor) is the
// item its name says: only asked with the Wine ways, where a file link looks
// like a plain file. On Windows the attributes answer (CannotTell).
static Placement placementOf(HANDLE handle, const String& item, Anchor& anchor) {
    if (!wineWays()) return CannotTell;
    std::wstring key = pathKey(item.orEmpty());
    if (!keyBelow(key, anchor.key)) return Elsewhere;
    std::wstring rest = key.substr(anchor.key.size());
    Placement placement = compareResolved(handle, rest, anchor, FinalPathForm);
    if (placement == CannotTell) placement = compareResolved(handle, rest, anchor, VolumeForm);
    return placement;
}

Anchor anchorOf(const String& item) {
    if (belowTargetFolder(item)) return anchorAt(protectedTarget, true);
    return anchorAt(parentFolder(item), false);
}

bool openedInPlace(HANDLE handle, const String& item, Anchor& anchor) {
    Placement placement = placementOf(handle, item, anchor);
    if (placement == CannotTell && linkBetween(anchor.path, item)) placement = Elsewhere;
    return placement != Elsewhere;
}

bool fileInPlace(const String& item, const String& longForm, Anchor& anchor) {
    HANDLE handle = openToQuery(longForm.orEmpty());
    if (handle == INVALID_HANDLE_VALUE) return !linkBetween(anchor.path, item);  // cannot tell
    bool inPlace = openedInPlace(handle, item, anchor);
    CloseHandle(handle);
    return inPlace;
}

//--- writes into the target

bool replaceableInPlace(const String& item, const String& longForm, DWORD attributes) {
    if (!belowTargetFolder(item)) return true;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return !isLinkAt(longForm);
    if (!wineWays()) return true;
    HANDLE handle = openToQuery(longForm.orEmpty());
    if (handle == INVALID_HANDLE_VALUE) return true;  // cannot tell: the attributes said a file
    Anchor anchor = anchorAt(protectedTarget, true);
    Placement placement = placementOf(handle, item, anchor);
    CloseHandle(handle);
    return placement != Elsewhere;
}
