// The exclusion lists of banlist.ban and the test that the processors and the
// synchronization ask before copying a file.
#include "config/Exclusions.h"

#include "config/ConfigTexts.h"
#include "config/ExeFolder.h"
#include "config/LineReader.h"
#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "text/LetterCase.h"
#include "text/Paths.h"
#include "text/TextSearch.h"

// Filled once on the UI thread during the configuration load, before any
// processor or synchronization thread starts; only read afterwards (each get
// takes the list's busy flag).
StringList excludedNames;
StringList excludedExtensions;

static void readExclusionLines(HANDLE file) {
    LineReader reader;
    beginLineReader(reader, file);
    StringList* entries = &excludedNames;
    String line;
    while (readLine(reader, line) == LineRead) {
        if (compareTextIgnoreCase(line.orEmpty(), kExtensionSeparator) == 0) {
            entries = &excludedExtensions;
        } else {
            entries->append(line);
        }
    }
}

void loadExclusionLists() {
    String path = besideExe(kBanlistFileName);
    logLine(kOpeningBanlist, LogInfo);
    logLine(path, LogInfo);
    if (!pathExists(path)) {
        logLine(kBanlistNotFound, LogInfo);
        enforceExclusions = false;
        return;
    }
    HANDLE file = openFile(path.orEmpty(), GENERIC_READ, FILE_SHARE_READ, false);
    if (!file) {
        logLine(kBanlistOpenError, LogError);
        return;
    }
    excludedNames.clear();  // the lists hold exactly this file's entries
    excludedExtensions.clear();
    readExclusionLines(file);
    CloseHandle(file);
}

// A folder entry (it ends with a backslash) matches wherever it occurs in the
// path, the path taken with a final backslash.
static bool folderEntryMatches(const String& path, const String& entry) {
    if (entry.lastChar() != L'\\') return false;
    String haystack = path;
    haystack.ensureTrailingBackslash();
    String needle = entry;
    toUpper(haystack);
    toUpper(needle);
    uint32_t position = 0;
    return findText(haystack.orEmpty(), needle.orEmpty(), false, position) >= 0;
}

static bool nameExcluded(const String& path) {
    for (uint32_t i = 0; i < excludedNames.count(); ++i) {
        String entry = excludedNames.get(i);
        if (entry.isEmpty()) continue;  // an empty line matches nothing
        if (compareTextIgnoreCase(path.orEmpty(), entry.orEmpty()) == 0) return true;
        if (folderEntryMatches(path, entry)) return true;
    }
    return false;
}

static bool extensionExcluded(const String& path) {
    String dotted(L".");
    dotted.append(extension(path));
    for (uint32_t i = 0; i < excludedExtensions.count(); ++i) {
        String entry = excludedExtensions.get(i);
        if (compareTextIgnoreCase(dotted.orEmpty(), entry.orEmpty()) == 0) return true;
    }
    return false;
}

bool isExcluded(const String& path) {
    if (!enforceExclusions) return false;
    if (probePath(path) == PathFolder) return false;  // folders themselves never are
    return nameExcluded(path) || extensionExcluded(path);
}
