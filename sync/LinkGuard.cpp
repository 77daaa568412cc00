#include "sync/LinkGuard.h"

#include <windows.h>

#include "base/ItemAccess.h"
#include "text/Paths.h"

static bool readIdentity(const String& folder, FolderIdentity& identity) {
    String path = withoutTrailingBackslashKeepingRoot(folder);
    HANDLE handle = openToQuery(longPath(path.orEmpty()).orEmpty());
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool read = GetFileInformationByHandle(handle, &information) != FALSE;
    CloseHandle(handle);
    if (!read) return false;
    identity.volume = information.dwVolumeSerialNumber;
    identity.indexHigh = information.nFileIndexHigh;
    identity.indexLow = information.nFileIndexLow;
    return true;
}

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

static bool sameFolder(const FolderIdentity& a, const FolderIdentity& b) {
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

LinkVerdict judgeLinkedFolder(WayDown& way, const String& link) {
    FolderIdentity shown;
    if (!readIdentity(link, shown)) return LinkUnreadable;
    for (WayDown::Step& step : way.steps) {
        if (!step.known) {
            step.known = true;
            step.readable = readIdentity(step.folder, step.identity);
        }
        if (step.readable && sameFolder(step.identity, shown)) return LinkLoops;
    }
    return LinkWalkable;
}
