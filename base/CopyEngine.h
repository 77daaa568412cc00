// Copying files into the target (and anywhere else).
//
// How a copy goes: the target is checked (nothing is written through a link,
// TargetGuard.h), the version it replaces is taken out of the way (put aside
// into the archive when that is set, else made writable), then the content is
// written and the source's attributes and last-write time are set, last. A
// copy that fails leaves the old version where it was.
//
// Copies can be cancelled: the shutdown and a stopped synchronization end the
// copy in hand at its next block, and its partial target is removed, so that
// no short file with the source's last-write time is ever left (it would look
// up to date). Wine's CopyFileExW neither calls its progress routine nor reads
// its cancel flag (measured), so with the Wine ways (WineWays.h) the copy is a
// block loop of our own.
#pragma once

#include <atomic>

enum CopyResult : int { CopyFailed = 0, CopyDone = 1, CopyPostponed = 2 };

// Copies a file, or makes a folder's tree. Replacing an existing target file,
// like every other copy onto one, first puts it aside when that is set
// (PutAside.h); no copy is made when it cannot. A source another program
// holds locked is waited for once (3 seconds, with the status line) and
// postponed when it is still locked then. Never makes the target folder again
// when it is missing (nor anything below or above it): that is left to the
// folder checks and the mirror's watch of the target. The window title reads
// "Copying Please Wait...." meanwhile.
int copyItem(const wchar_t* source, const wchar_t* target);

// Copies the source onto the target (both in their long form), replacing it
// even when it is read-only or hidden; a copy that fails leaves no short file
// with the source's last-write time behind, which would look up to date. The
// copy stops at its next block once the shutdown begins or `keepGoing` (when
// given) is cleared, and its partial target is removed. `targetAbsent`: the
// caller's listing showed no target (it is not looked up first).
bool copyFileOver(const wchar_t* longSource, const wchar_t* longTarget,
                  const std::atomic<bool>* keepGoing = nullptr, bool targetAbsent = false);
