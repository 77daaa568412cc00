/*
 * Derives target roots from the current settings at each call, keeping no copy, and compares paths
 * by their keys rather than by their spelling.
 */
#include "config/TargetRoot.h"

#include <string>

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

bool isMirrorOf(const String& targetItem, const String& sourceItem, const String& sourceFolder) {
    std::wstring folderKey = pathKey(sourceFolder.orEmpty());
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        String configured = settings.sourceFolders.get(i);
        if (pathKey(configured.orEmpty()) != folderKey) continue;
        std::wstring root = pathKey(targetRootOf(configured).orEmpty()) + L"\\";
        std::wstring target = pathKey(targetItem.orEmpty());
        if (target.size() <= root.size() || target.compare(0, root.size(), root) != 0) return false;
        return pathKey(sourceItem.orEmpty()) == folderKey + L"\\" + target.substr(root.size());
    }
    return false;
}
