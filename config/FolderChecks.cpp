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

static bool onShare(const String& folder) { return folder.length() > 2 && folder.orEmpty()[0] == L'\\'; }

// The drive (Q:\) or share (\\srv\share\) a full, normalised folder path
// lies on.
static String rootOf(const String& folder) {
    std::optional<String> share = onShare(folder) ? uncRoot(folder.orEmpty()) : std::nullopt;
    if (share) return withBackslash(*share);
    return String(folder.orEmpty(), folder.length() < 3 ? folder.length() : 3);
}

// A folder that could not be made because its drive (or share) is not there
// at all: the box names the drive, which the folder's long path alone would
// leave the user to guess. False when the drive is there (the parent folder
// is what is missing).
static bool refuseMissingDrive(const wchar_t* named, const String& folder) {
    String root = rootOf(folder);
    if (probePath(root) == PathFolder) return false;
    bool share = onShare(folder);
    String message = joinTexts({named, folder.orEmpty(), share ? kShareMissingMiddle : kDriveMissingMiddle,
                                root.orEmpty(), share ? kShareMissingAfter : kDriveMissingAfter});
    logLine(message, LogError);
    showMessage(message.orEmpty());
    return true;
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
    if (refuseMissingDrive(kArchiveOnMissingDrive, archive)) return false;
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
    if (refuseMissingDrive(kTargetOnMissingDrive, target)) return false;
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
