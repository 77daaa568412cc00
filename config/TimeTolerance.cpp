/*
 * Turns the target folder's file system into a tolerance in 100-ns units and compares file times
 * with it. decideTimeTolerance runs the chain once settings.targetFolder is known: the name is
 * looked up, mapped to a tolerance, stored in the settings and logged. A failed lookup gives an
 * empty name, which maps to 0, an exact comparison.
 */
#include "config/TimeTolerance.h"

#include <windows.h>

#include "base/Log.h"
#include "config/ConfigTexts.h"
#include "config/Settings.h"
#include "text/LetterCase.h"
#include "text/Paths.h"
#include "text/Text.h"

static const int64_t kFatTolerance = 2000 * kTimeUnitsPerMillisecond;
static const int64_t kExFatTolerance = 10 * kTimeUnitsPerMillisecond;

int64_t toleranceOfFileSystem(const wchar_t* fileSystemName) {
    static const wchar_t* const kFatNames[] = {L"FAT", L"FAT12", L"FAT16", L"FAT32"};
    for (const wchar_t* fat : kFatNames) {
        if (compareTextIgnoreCase(fileSystemName, fat) == 0) return kFatTolerance;
    }
    if (compareTextIgnoreCase(fileSystemName, L"exFAT") == 0) return kExFatTolerance;
    return 0;
}

String fileSystemOf(const wchar_t* folder) {
    String longForm = longPath(folder ? folder : L"");
    if (longForm.equals(kErrorText)) return String();
    // The mount point of the folder, or of the nearest folder above it.
    wchar_t volume[MAX_PATH + 1] = {0};
    if (!GetVolumePathNameW(longForm.orEmpty(), volume, MAX_PATH)) return String();
    wchar_t name[MAX_PATH + 1] = {0};
    // GetVolumeInformationW wants a root path with its trailing backslash, which is the form
    // GetVolumePathNameW delivers.
    if (!GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH)) {
        return String();
    }
    return String(name);
}

static String amountText(int64_t tolerance) {
    int64_t milliseconds = tolerance / kTimeUnitsPerMillisecond;
    // Whole seconds are shown as such: 20,000,000 units are 2000 ms, so "2 s", while 100,000 units
    // stay "10 ms".
    if (milliseconds % 1000 == 0) {
        return joinTexts({intToText(static_cast<int32_t>(milliseconds / 1000)).orEmpty(), L" s"});
    }
    return joinTexts({intToText(static_cast<int32_t>(milliseconds)).orEmpty(), L" ms"});
}

String toleranceText(int64_t tolerance, const String& fileSystemName) {
    const wchar_t* name = fileSystemName.isEmpty() ? kUnknownFileSystem : fileSystemName.orEmpty();
    if (tolerance <= 0) return joinTexts({kToleranceExact, L" (", name, L")"});
    return joinTexts({kToleranceWithin, amountText(tolerance).orEmpty(), L" (", name, L")"});
}

void decideTimeTolerance() {
    String name = fileSystemOf(settings.targetFolder.orEmpty());
    settings.timeTolerance = toleranceOfFileSystem(name.orEmpty());
    logLine(kLabelTimeTolerance, LogInfo);
    logLine(toleranceText(settings.timeTolerance, name), LogInfo);
}

bool sameTimeWithin(uint64_t a, uint64_t b, int64_t tolerance) {
    // The smaller time is taken from the larger, because an unsigned difference below zero would
    // wrap to a huge number.
    uint64_t difference = a > b ? a - b : b - a;
    // The limit itself still counts as equal. A negative tolerance becomes 0, since the cast would
    // otherwise make it so large that nearly every pair matched.
    return difference <= static_cast<uint64_t>(tolerance < 0 ? 0 : tolerance);
}
