#include "config/TargetRoot.h"

#include "base/StateFlags.h"
#include "config/Settings.h"
#include "text/LetterCase.h"
#include "text/Paths.h"

String targetRootOf(const String& sourceFolder) {
    String root = withBackslash(String(settings.targetFolder));
    if (keepFolderNames) root.append(folderStructureSuffix(sourceFolder));
    return root;
}

static bool sameFolder(const String& folder, const String& other) {
    if (other.isEmpty()) return false;
    String withEnd = withBackslash(other);
    return folder.length() == withEnd.length() &&
           caseKey(folder.orEmpty(), folder.length()) == caseKey(withEnd.orEmpty(), withEnd.length());
}

bool isTargetFolder(const String& folder, const String& targetRoot) {
    return sameFolder(folder, targetRoot) || sameFolder(folder, String(settings.targetFolder));
}
