#include "config/ConfigurationChecks.h"

#include <vector>

#include "base/Log.h"
#include "config/ConfigTexts.h"
#include "config/FolderOverlap.h"
#include "config/PathNormalisation.h"
#include "config/SettingKeys.h"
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

// A number of a newer key outside its range. Read without wrapping, a number
// too big stays too big, and is refused here (archivedays=4294967297 once
// wrapped round to 1 and pruned the archive at start).
static bool numbersInRange() {
    for (size_t i = 0; i < kSettingKeyCount; ++i) {
        const SettingKey& setting = kSettingKeys[i];
        if (!numberOutOfRange(setting)) continue;
        String highest = intToText(setting.highest);
        return refuse(joinTexts({kNumberOutOfRangeBefore, setting.key, kNumberOutOfRangeMiddle, highest.orEmpty(),
                                 setting.unit, kNumberOutOfRangeAfter}));
    }
    return true;
}

// Mirroring a source into itself copies the mirror into the mirror without
// end, and the delete synchronization of one source would delete what lies in
// another. So no source may be, hold or lie inside the target folder or the
// target root of any source, and no target root may lie inside any source.
static bool sourcesApartFromTargets(const std::vector<FolderPlace>& sources) {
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
    for (const FolderPlace& source : sources) {
        for (const FolderPlace& target : targets) {
            if (placesOverlap(source, target)) {
                return refuse(joinTexts({kOverlapBefore, source.text.orEmpty(), kOverlapAfter}));
            }
        }
    }
    return true;
}

// A folder inside another source, or one folder twice (in another spelling,
// or another letter case), would be mirrored twice over: each change done
// twice, the second time failing, and one source's delete synchronization
// deleting what the other just copied.
static bool sourcesApart(const std::vector<FolderPlace>& sources) {
    for (size_t i = 0; i < sources.size(); ++i) {
        for (size_t k = i + 1; k < sources.size(); ++k) {
            if (!placesOverlap(sources[i], sources[k])) continue;
            return refuse(joinTexts({kSourcesOverlapBefore, sources[i].text.orEmpty(), kSourcesOverlapAnd,
                                     sources[k].text.orEmpty(), kOverlapAfter}));
        }
    }
    return true;
}

// Each source as the overlap tests see it, looked at once.
static std::vector<FolderPlace> sourcePlaces() {
    std::vector<FolderPlace> places;
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        places.push_back(folderPlace(settings.sourceFolders.get(i)));
    }
    return places;
}

// The archive must hold nothing that is mirrored nor lie in what is: a source
// inside it would be mirrored with every old version, and an archive inside a
// source or a target root would be mirrored itself, or deleted by the
// synchronization as having no counterpart. Beside the target roots (folder
// names kept) it may lie in the target folder.
static bool archiveAccepted(const std::vector<FolderPlace>& sources) {
    const String& archive = settings.archiveFolder;
    if (archive.isEmpty()) return true;  // no archive
    String refusal = pathRefusal(archive, kArchivePathTexts);
    if (!refusal.isEmpty()) return refuse(refusal);
    FolderPlace place = folderPlace(archive);
    for (const FolderPlace& source : sources) {
        if (placesOverlap(place, source)) {
            return refuse(joinTexts({kArchiveOverlapsSource, source.text.orEmpty(), kOverlapAfter}));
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
    if (!numbersInRange() || !pathsUsable()) return false;
    std::vector<FolderPlace> sources = sourcePlaces();
    return sourcesApartFromTargets(sources) && sourcesApart(sources) && archiveAccepted(sources);
}
