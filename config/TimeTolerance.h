// How exactly the target keeps last-write times. A FAT drive keeps them to
// 2 s, so an exact comparison would find every file whose time does not
// survive the rounding changed and copy it again at every synchronization.
// The target's file system is read once at start and decides the tolerance.
#pragma once

#include <cstdint>

#include "text/String.h"

// 100-ns units of FILETIME.
constexpr int64_t kTimeUnitsPerMillisecond = 10000;

// The tolerance a file system needs, by the name GetVolumeInformationW gives
// (letter case ignored): 2 s for FAT, FAT12, FAT16 and FAT32, 10 ms for exFAT,
// 0 (exactly) for every other name, unknown ones included: NTFS keeps 100 ns,
// and so does Wine on ext4 (measured).
int64_t toleranceOfFileSystem(const wchar_t* fileSystemName);

// The name of the file system that holds `folder` (which need not exist yet:
// its volume is that of the nearest folder above it); empty when unknown.
String fileSystemOf(const wchar_t* folder);

// The echo's text: "exactly (NTFS)", "within 2 s (FAT32)", "within 10 ms
// (exFAT)", "exactly (file system unknown)".
String toleranceText(int64_t tolerance, const String& fileSystemName);

// At start, after the echo of the settings: reads the target folder's file
// system, sets settings.timeTolerance and echoes it.
void decideTimeTolerance();

// Whether two last-write times count as equal under `tolerance`.
bool sameTimeWithin(uint64_t a, uint64_t b, int64_t tolerance);
