/*
 * Looks the source path up in the settings by the record's index on every call, so neither base is
 * cached here.
 */
#include "mirror/FolderBases.h"

#include "config/Settings.h"
#include "config/TargetRoot.h"
#include "text/Paths.h"

static String sourceFolder(const WatchedFolder& folder) {
    // A negative index is caught before the cast, which would turn it into a huge unsigned number.
    if (folder.index < 0 || static_cast<uint32_t>(folder.index) >= settings.sourceFolders.count()) {
        return String();
    }
    return settings.sourceFolders.get(static_cast<uint32_t>(folder.index));
}

String sourceBase(const WatchedFolder& folder) {
    String base = sourceFolder(folder);
    base.ensureTrailingBackslash();
    return base;
}

String targetBase(const WatchedFolder& folder) { return withBackslash(targetRootOf(sourceFolder(folder))); }
