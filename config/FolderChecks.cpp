// The start-up checks of the target folder. A condition that makes mirroring
// impossible (or destructive) shows its message and stops the checks at once;
// the start-up sequence then ends the program.
#include "config/FolderChecks.h"

#include "base/FileOperations.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "config/ConfigTexts.h"
#include "config/Settings.h"
#include "config/TargetRoot.h"
#include "text/LetterCase.h"
#include "text/Paths.h"
#include "text/Text.h"

static const int kTargetLooks = 3;
static const DWORD kLookPauseMs = 1000;

static bool refuse(const wchar_t* message) {
    showMessage(message);
    return false;
}

// Upper case, without trailing backslashes: C:\ becomes C:, so that the root
// contains every folder of its drive.
static String comparable(const String& folder) {
    uint32_t length = folder.length();
    while (length > 0 && folder.charAt(length - 1) == L'\\') --length;
    String text(folder.text(), length);
    toUpper(text);
    return text;
}

static bool liesWithin(const String& inner, const String& outer) {
    uint32_t n = outer.length();
    if (n > inner.length()) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (inner.charAt(i) != outer.charAt(i)) return false;
    }
    return inner.length() == n || inner.charAt(n) == L'\\';
}

bool foldersOverlap(const String& a, const String& b) {
    String first = comparable(a);
    String second = comparable(b);
    if (first.isEmpty() || second.isEmpty()) return false;
    return liesWithin(first, second) || liesWithin(second, first);
}

// Mirroring a source into itself copies the mirror into the mirror without
// end, and the delete synchronization would delete the source's own files.
static bool sourcesApartFromTarget() {
    if (settings.targetFolder[0] == 0) return true;  // the target checks end the program
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        String source = settings.sourceFolders.get(i);
        if (!foldersOverlap(source, targetRootOf(source))) continue;
        return refuse(joinTexts({kOverlapBefore, source.orEmpty(), kOverlapAfter}).orEmpty());
    }
    return true;
}

static bool targetFolderReady() {
    String target(settings.targetFolder);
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
    if (!sourcesApartFromTarget()) return false;
    logLine(kLookingForTarget, LogInfo);
    if (!targetFolderReady()) return false;
    return !keepFolderNames || makePerSourceFolders();
}
