// The start-up checks of the target folder, after those of the configuration
// itself. A condition that makes mirroring impossible (or destructive) shows
// its message and stops the checks at once; the start-up sequence then ends
// the program.
#include "config/FolderChecks.h"

#include "base/FolderTrees.h"
#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "config/ConfigTexts.h"
#include "config/ConfigurationChecks.h"
#include "config/Settings.h"
#include "config/TargetRoot.h"
#include "text/Paths.h"
#include "text/Text.h"

static const int kTargetLooks = 3;
static const DWORD kLookPauseMs = 1000;

static bool refuse(const wchar_t* message) {
    showMessage(message);
    return false;
}

// The archive folder, after the target's and like it: made when missing (the
// last level only), without the target's wait for a drive slow to appear.
// Where it may lie the configuration checks have settled.
static bool archiveFolderReady() {
    const String& archive = settings.archiveFolder;
    if (archive.isEmpty()) return true;
    int kind = probePath(archive);
    if (kind == PathFolder) {
        logLine(kArchiveReady, LogInfo);
        return true;
    }
    if (kind == PathFile) return refuse(kArchiveIsFile);
    logLine(kArchiveMissingCreating, LogInfo);
    String longForm = longPath(archive.orEmpty());
    if (CreateDirectoryW(longForm.orEmpty(), nullptr)) {
        logLine(kArchiveCreated, LogInfo);
        return true;
    }
    showMessage(longForm.orEmpty());
    return refuse(kArchiveCannotBeCreated);
}

static bool targetFolderReady() {
    String target = settings.targetFolder;
    for (int look = 0; look < kTargetLooks; ++look) {
        int kind = probePath(target);
        if (kind == PathFolder) {
            logLine(kTargetReady, LogInfo);
            return true;
        }
        if (kind == PathFile) return refuse(kTargetIsFile);
        Sleep(kLookPauseMs);  // the UI thread at start-up; no window is visible yet
    }
    logLine(kTargetMissingCreating, LogInfo);
    // The last level only: a target whose parent is missing cannot be made.
    String longForm = longPath(target.orEmpty());
    if (CreateDirectoryW(longForm.orEmpty(), nullptr)) {
        logLine(kTargetCreated, LogInfo);
        return true;
    }
    showMessage(longForm.orEmpty());
    return refuse(kTargetCannotBeCreated);
}

static bool makePerSourceFolders() {
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        String folder = targetRootOf(settings.sourceFolders.get(i));
        if (!attributesExist(folder) && !createFolderTree(folder.orEmpty())) return refuse(kTargetAccessError);
    }
    return true;
}

bool checkFolders() {
    // Before anything is looked at or created, so that a refused
    // configuration leaves no folder behind.
    if (!configurationAccepted()) return false;
    logLine(kLookingForTarget, LogInfo);
    if (!targetFolderReady()) return false;
    if (keepFolderNames && !makePerSourceFolders()) return false;
    // After the target: an archive may lie in the target folder.
    return archiveFolderReady();
}
