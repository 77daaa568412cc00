#include "config/ConfigurationChecks.h"

#include <vector>

#include "base/Log.h"
#include "config/ConfigTexts.h"
#include "config/FolderOverlap.h"
#include "config/PathNormalisation.h"
#include "config/Settings.h"
#include "config/TargetRoot.h"
#include "text/Text.h"

static bool refuse(const String& message) {
    logLine(message, LogError);
    showMessage(message.orEmpty());
    return false;
}

const PathRefusalTexts kTargetPathTexts = {kTargetNotSet, kTargetNamed, kTargetNotFull};
const PathRefusalTexts kSourcePathTexts = {kSourceEmpty, kSourceNamed, kSourceNotFull};
const PathRefusalTexts kArchivePathTexts = {nullptr, kArchiveNamed, kArchiveNotFull};

String pathRefusal(const String& configured, const PathRefusalTexts& texts) {
    switch (normalisedPath(configured).problem) {
    case PathEmpty:
        return String(texts.notSet);
    case PathRelative:
        return joinTexts({texts.named, configured.orEmpty(), texts.notFull});
    case PathInvalid:
        return joinTexts({texts.named, configured.orEmpty(), kNotUsable});
    case PathTooLong:
        return joinTexts({texts.named, configured.orEmpty(), kPathTooLong});
    default:
        return String();
    }
}

static bool pathsUsable() {
    String refusal = pathRefusal(settings.targetFolder, kTargetPathTexts);
    if (!refusal.isEmpty()) return refuse(refusal);
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        refusal = pathRefusal(settings.sourceFolders.get(i), kSourcePathTexts);
        if (!refusal.isEmpty()) return refuse(refusal);
    }
    return true;
}

// Mirroring a source into itself copies the mirror into the mirror without
// end, and the delete synchronization of one source would delete what lies in
// another. So no source may be, hold or lie inside the target folder or the
// target root of any source, and no target root may lie inside any source.
static bool sourcesApartFromTargets() {
    uint32_t count = settings.sourceFolders.count();
    std::vector<FolderPlace> targets;
    targets.push_back(folderPlace(settings.targetFolder));
    for (uint32_t i = 0; i < count; ++i) {
        String root = targetRootOf(settings.sourceFolders.get(i));
        std::vector<std::wstring> components = textPlace(root).components;
        bool seen = false;  // without kept folder names every root is the target folder
        for (const FolderPlace& target : targets) seen = seen || target.components == components;
        if (!seen) targets.push_back(folderPlace(root));
    }
    for (uint32_t i = 0; i < count; ++i) {
        String source = settings.sourceFolders.get(i);
        FolderPlace place = folderPlace(source);
        for (const FolderPlace& target : targets) {
            if (placesOverlap(place, target)) {
                return refuse(joinTexts({kOverlapBefore, source.orEmpty(), kOverlapAfter}));
            }
        }
    }
    return true;
}

// The archive must hold nothing that is mirrored nor lie in what is: a source
// inside it would be mirrored with every old version, and an archive inside a
// source or a target root would be mirrored itself, or deleted by the
// synchronization as having no counterpart. Beside the target roots (folder
// names kept) it may lie in the target folder.
static bool archiveAccepted() {
    const String& archive = settings.archiveFolder;
    if (archive.isEmpty()) return true;  // no archive
    String refusal = pathRefusal(archive, kArchivePathTexts);
    if (!refusal.isEmpty()) return refuse(refusal);
    FolderPlace place = folderPlace(archive);
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        String source = settings.sourceFolders.get(i);
        if (placesOverlap(place, folderPlace(source))) {
            return refuse(joinTexts({kArchiveOverlapsSource, source.orEmpty(), kOverlapAfter}));
        }
    }
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        String root = targetRootOf(settings.sourceFolders.get(i));
        if (placesOverlap(place, folderPlace(root))) {
            return refuse(joinTexts({kArchiveOverlapsTarget, root.orEmpty(), kOverlapAfter}));
        }
    }
    return true;
}

bool configurationAccepted() {
    if (settings.sourceFolders.count() > static_cast<uint32_t>(kMaxSourceFolders)) {
        return refuse(String(kTooManySourceFolders));
    }
    return pathsUsable() && sourcesApartFromTargets() && archiveAccepted();
}
