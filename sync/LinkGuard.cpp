#include "sync/LinkGuard.h"

#include <optional>
#include <string>

#include <windows.h>

#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/Platform.h"
#include "config/Settings.h"
#include "sync/SyncTexts.h"
#include "text/Paths.h"

namespace {

// What tells one folder from another: its identity and where it resolves.
struct FolderFacts {
    bool readable = false;
    FolderIdentity identity = {0, 0, 0};
    std::wstring resolved;  // path key of its final path; empty when unknown
    std::string linuxPath;  // under Wine, without a trailing slash; empty when unknown
};

// The places no linked folder may show, read from the settings.
struct Places {
    std::wstring signature;  // the settings they were read from
    ULONGLONG readAt = 0;    // GetTickCount64
    // Each place and every folder above it: a linked folder that is one of
    // these shows a place or holds one.
    std::vector<FolderIdentity> held;
    // Keys of each place (as configured, and where it resolves), and its
    // Linux paths: a linked folder must resolve to none of them nor above one.
    std::vector<std::wstring> placeKeys;
    std::vector<std::string> placeLinuxPaths;
    // The same of the target folder and the archive: nor below one of them.
    std::vector<std::wstring> writtenKeys;
    std::vector<std::string> writtenLinuxPaths;
};

}  // namespace

//--- reading a folder

static bool openFolder(const String& folder, HANDLE& handle) {
    String path = withoutTrailingBackslashKeepingRoot(folder);
    String longForm;
    if (!toLongPath(path.orEmpty(), longForm)) return false;
    handle = openToQuery(longForm.orEmpty());
    return handle != INVALID_HANDLE_VALUE;
}

static bool identityOf(HANDLE handle, FolderIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return false;
    identity.volume = information.dwVolumeSerialNumber;
    identity.indexHigh = information.nFileIndexHigh;
    identity.indexLow = information.nFileIndexLow;
    return true;
}

static bool readIdentity(const String& folder, FolderIdentity& identity) {
    HANDLE handle;
    if (!openFolder(folder, handle)) return false;
    bool read = identityOf(handle, identity);
    CloseHandle(handle);
    return read;
}

static std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

static FolderFacts factsOf(const String& folder) {
    FolderFacts facts;
    HANDLE handle;
    if (!openFolder(folder, handle)) return facts;
    facts.readable = identityOf(handle, facts.identity);
    std::wstring final;
    if (finalPathOf(handle, final)) {
        facts.resolved = pathKey(plainForm(final.c_str()).orEmpty());
        std::string linuxPath;
        if (wineLinuxPath(final.c_str(), linuxPath)) facts.linuxPath = withoutTrailingSlash(linuxPath);
    }
    CloseHandle(handle);
    return facts;
}

static bool sameFolder(const FolderIdentity& a, const FolderIdentity& b) {
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

// Linux paths compare exactly, by whole components.
static bool linuxAtOrBelow(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
    return folder == "/" || path.size() == folder.size() || path[folder.size()] == '/';
}

//--- the places

// The folder and every one above it, up to its drive or share root.
static std::vector<String> folderAndAbove(const String& folder) {
    std::vector<String> chain;
    String path = withoutTrailingBackslashKeepingRoot(folder);
    if (path.length() == 2 && path.charAt(1) == L':') path = withBackslash(path);  // C: is C:\ here
    std::optional<String> share = uncRoot(path.orEmpty());
    uint32_t rootLength = share ? share->length() : 3;
    while (path.length() > rootLength) {
        chain.push_back(path);
        String parent = parentFolder(path);
        if (parent.length() <= rootLength) parent = share ? *share : withBackslash(parent);
        if (parent.length() >= path.length()) break;
        path = parent;
    }
    if (!path.isEmpty()) chain.push_back(path);
    return chain;
}

static void addPlace(Places& places, const String& place, bool written) {
    if (place.isEmpty()) return;
    FolderFacts facts = factsOf(place);
    std::vector<std::wstring> keys = {pathKey(place.orEmpty())};
    if (!facts.resolved.empty()) keys.push_back(facts.resolved);
    std::string configuredLinux;
    std::vector<std::string> linuxPaths;
    if (!facts.linuxPath.empty()) linuxPaths.push_back(facts.linuxPath);
    if (wineLinuxPath(place.orEmpty(), configuredLinux)) linuxPaths.push_back(withoutTrailingSlash(configuredLinux));

    for (const std::wstring& key : keys) places.placeKeys.push_back(key);
    for (const std::string& path : linuxPaths) places.placeLinuxPaths.push_back(path);
    if (written) {
        for (const std::wstring& key : keys) places.writtenKeys.push_back(key);
        for (const std::string& path : linuxPaths) places.writtenLinuxPaths.push_back(path);
    }
    std::vector<String> above = folderAndAbove(place);
    if (!facts.resolved.empty()) {
        std::vector<String> resolvedAbove = folderAndAbove(String(facts.resolved.c_str()));
        above.insert(above.end(), resolvedAbove.begin(), resolvedAbove.end());
    }
    for (const String& folder : above) {
        FolderIdentity identity;
        if (readIdentity(folder, identity)) places.held.push_back(identity);
    }
}

static std::wstring placesSignature() {
    std::wstring signature = pathKey(settings.targetFolder.orEmpty()) + L"|" +
                             pathKey(settings.archiveFolder.orEmpty());
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        signature += L"|" + pathKey(settings.sourceFolders.get(i).orEmpty());
    }
    return signature;
}

static Places readPlaces(const std::wstring& signature) {
    Places places;
    places.signature = signature;
    addPlace(places, settings.targetFolder, true);
    addPlace(places, settings.archiveFolder, true);
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        addPlace(places, settings.sourceFolders.get(i), false);
    }
    places.readAt = GetTickCount64();
    return places;
}

// The places as read for the walks of the last few seconds: a folder deleted
// and made again has a new identity.
static const ULONGLONG kPlacesReuseMilliseconds = 5000;

// Shared by every walk (the synchronization's threads, the processors); the
// guard is held while they are read and while one is judged against them.
static SRWLOCK placesGuard = SRWLOCK_INIT;
static Places knownPlaces;

static bool showsPlace(const FolderFacts& shown) {
    AcquireSRWLockExclusive(&placesGuard);
    std::wstring signature = placesSignature();
    if (knownPlaces.signature != signature || GetTickCount64() - knownPlaces.readAt >= kPlacesReuseMilliseconds) {
        knownPlaces = readPlaces(signature);
    }
    const Places& places = knownPlaces;
    bool shows = false;
    for (const FolderIdentity& identity : places.held) shows = shows || sameFolder(identity, shown.identity);
    if (!shown.resolved.empty()) {
        for (const std::wstring& key : places.placeKeys) {
            shows = shows || isAtOrBelow(key.c_str(), shown.resolved.c_str());
        }
        for (const std::wstring& key : places.writtenKeys) {
            shows = shows || isAtOrBelow(shown.resolved.c_str(), key.c_str());
        }
    }
    if (!shown.linuxPath.empty()) {
        for (const std::string& path : places.placeLinuxPaths) shows = shows || linuxAtOrBelow(path, shown.linuxPath);
        for (const std::string& path : places.writtenLinuxPaths) {
            shows = shows || linuxAtOrBelow(shown.linuxPath, path);
        }
    }
    ReleaseSRWLockExclusive(&placesGuard);
    return shows;
}

//--- the way down

void stepDown(WayDown& way, const String& folder) {
    WayDown::Step step;
    step.folder = folder;
    step.known = false;
    step.readable = false;
    step.identity = FolderIdentity{0, 0, 0};
    way.steps.push_back(std::move(step));
}

void stepUp(WayDown& way) {
    if (!way.steps.empty()) way.steps.pop_back();
}

LinkVerdict judgeLinkedFolder(WayDown& way, const String& link) {
    FolderFacts shown = factsOf(link);
    if (!shown.readable) return LinkUnreadable;
    for (WayDown::Step& step : way.steps) {
        if (!step.known) {
            step.known = true;
            step.readable = readIdentity(step.folder, step.identity);
        }
        if (step.readable && sameFolder(step.identity, shown.identity)) return LinkLoops;
    }
    return showsPlace(shown) ? LinkShowsPlace : LinkWalkable;
}

void reportLinkedFolder(const String& link, LinkVerdict verdict) {
    String line(kLinkedFolderBefore);
    line.append(withoutTrailingBackslash(link));
    line.append(verdict == LinkShowsPlace ? kLinkedFolderPlaceAfter : kLinkedFolderAfter);
    logStatus(line, LogError);
}
