// The start-up sequence (run while the main window is created) and the
// shutdown sequence (run when it is destroyed): the places where every
// subsystem is started and stopped, in a fixed order.
#pragma once

#include <windows.h>

#include "base/WorkerThread.h"

extern WorkerThread* logWriterRecord;
extern WorkerThread* trayThreadRecord;
extern WorkerThread* archiveRecord;  // only with an archive folder

void runStartupSequence(HWND window);
// The rest of the start-up, once every folder's pipeline runs (posted by the
// monitoring's background start): the "started" line and a launch synchronization.
void finishStartup();
void runShutdownSequence();
