// One running instance per installation folder, whatever the spelling of its
// path. The first start of an installation claims a named record in the
// session's namespace and writes its folder and process id there; a second
// start finds the record, asks the running one to show its window and ends at
// once, before it reads, writes or registers anything.
//
// The record's name comes from the folder's identity, so that an 8.3 name,
// another drive letter, a share of the folder or a link to it name the same
// installation: on Windows its volume serial number and file index. Under
// Wine the serial depends on the drive letter the process first reached the
// folder by, and the path it resolves to on the drives known at that moment,
// so the name comes from the file index alone; before it gives way, a second
// start compares the folder in the record with its own, in its own process
// (where both resolve alike). Two installations that share an index (on two
// file systems) both run: the second takes the next name.
#pragma once

#include <windows.h>

#include "text/String.h"

// What a claim's record holds. Filled by the claiming process before it sets
// `filled`; only read afterwards.
constexpr int kInstanceFolderCharacters = 2048;
struct InstanceRecord {
    volatile LONG filled;  // 1 once the fields below are written
    DWORD processId;
    wchar_t folder[kInstanceFolderCharacters + 1];  // as the running instance spells it
};

// Local\Quarnel-<16 hex digits>, from the folder's identity (from its text,
// letter case ignored, when it cannot be opened).
String instanceName(const wchar_t* installationFolder);

// True when no instance of this folder runs: the claim then lasts as long as
// the process. False when one runs already.
bool claimInstance(const wchar_t* installationFolder);
bool claimSingleInstance();  // for the exe's own folder

// The message a second start posts to the running instance's main window.
UINT showWindowRequest();

// After a claim that found this installation running: posts
// showWindowRequest() to that instance's main window (nothing when it has
// none yet).
void showRunningInstance();
