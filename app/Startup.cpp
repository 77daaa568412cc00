// The start-up sequence, run on the UI thread while the main window is being
// created, and the shutdown sequence, run when it is destroyed. Every
// subsystem is started and stopped here, in this order.
#include "app/Startup.h"

#include "app/AppTexts.h"
#include "app/MainWindow.h"
#include "app/TrayMenu.h"
#include "base/Archive.h"
#include "base/HeldDeletions.h"
#include "base/Log.h"
#include "base/LogWriter.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "config/ConfigTexts.h"
#include "config/Configuration.h"
#include "config/Exclusions.h"
#include "config/FolderChecks.h"
#include "config/Settings.h"
#include "config/StartupRegistration.h"
#include "mirror/EventProcessor.h"
#include "monitor/Monitoring.h"
#include "sync/SyncControl.h"
#include "text/LetterCase.h"

WorkerThread* logWriterRecord = nullptr;
WorkerThread* trayThreadRecord = nullptr;
WorkerThread* archiveRecord = nullptr;

static HFONT createLogFont() {
    HDC screen = GetDC(nullptr);
    int height = MulDiv(10, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, 0, 0, 0, 0, FF_ROMAN,
                       kLogFontFace);
}

static void createLogList(HWND window) {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    HWND list = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD | WS_BORDER | WS_VSCROLL | WS_HSCROLL,
                                0, 0, 700, 330, window,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLogListId)),
                                instance, nullptr);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kProgramTitle));
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kAuthorLine));
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(logFont), TRUE);
    ShowWindow(list, SW_SHOWNORMAL);
}

// The log-file writer's record of log.txt, filled from the configuration.
static LogFile logFile;

// A synchronization at launch waits until every pipeline runs. UI thread only.
static bool launchSyncPending = false;

void runStartupSequence(HWND window) {
    logQueue().clear();                                                  // 2
    clearStatusText();                                                   // 3
    logFont = createLogFont();                                           // 4
    createLogList(window);                                               // 5 to 8
    addTrayIcon(window);                                                 // 9
    mainWindow = window;                                                 // 10

    if (loadConfiguration()) {                                           // 11
        // The checks first: a refused configuration leaves no trace, not even
        // a Run-key entry that would start it again at the next logon.
        if (!checkFolders()) {  // its box has been shown: the program ends
            DestroyWindow(window);
            return;
        }
        applyStartupRegistration(compareTextIgnoreCase(settings.startupValue, kYes) == 0);
    }

    for (int i = 0; i < kMaxSourceFolders; ++i) {                        // 12
        watcherThreads[i] = nullptr;
        processorThreads[i] = nullptr;
    }
    logLine(kStartingMonitoring, LogInfo);                               // 13
    // The pipelines come up on a thread of their own, so that the window and
    // the tray answer meanwhile; finishStartup() follows once they all run.
    if (startMonitoringInBackground(processorThread) != 0) {             // 14
        logLine(kMonitoringLockError, LogError);
        DestroyWindow(window);
        return;
    }

    if (logToFile) {                                                     // 15
        logFile = LogFile{&logQueue(), logFilePath(), settings.deleteLogAtKB};
        logWriterRecord = newWorkerThread(logWriterThread, &logFile, kSmallStack);
        startWorker(logWriterRecord);
    }
    if (archiveOn()) {  // prunes the old day folders now and once a day
        archiveRecord = newWorkerThread(archiveThread, nullptr);
        startWorker(archiveRecord);
    }
    trayThreadRecord = newWorkerThread(trayIconThread, nullptr, kSmallStack);  // 16
    startWorker(trayThreadRecord);

    applyHeldRecord = newWorkerThread(applyHeldDeletionsThread, nullptr);
    syncRecord = newWorkerThread(syncThread, nullptr, kSyncStack);       // 17
    launchSyncPending = false;
    if (simulation) {
        logStatus(kSyncRefusedInSimulation, LogError);
    } else if (syncAtStart) {
        launchSyncPending = true;  // once the monitoring runs
    }

    buildPopupMenu();                                                    // 18
}

void finishStartup() {
    if (exitRequested) return;
    logLine(kMonitoringStarted, LogInfo);
    if (launchSyncPending) {
        launchSyncPending = false;
        startSynchronization();
    }
}

void runShutdownSequence() {
    requestExit();                                                       // 1
    stopAllWatchers();                                                   // 2
    if (logWriterRecord) stopWorker(logWriterRecord);                    // 3
    if (syncRecord) stopWorker(syncRecord);                              // 4
    if (applyHeldRecord) stopWorker(applyHeldRecord);
    if (archiveRecord) stopWorker(archiveRecord);
    if (trayThreadRecord) stopWorker(trayThreadRecord);                  // 5
    for (int slot = 0; slot < kMaxSourceFolders; ++slot) {               // 6
        WorkerThread* processor = processorThreads[slot];
        if (!processor) continue;
        while (processor->running) Sleep(1);  // it ends after the record in hand
        stopWorker(processor);
    }
    settings.sourceFolders.destroy();                                    // 7
    excludedNames.destroy();
    excludedExtensions.destroy();
    destroyEventQueues();
    removeTrayIcon();                                                    // 8
    DeleteObject(logFont);                                               // 9
    logFont = nullptr;
    clearStatusText();                                                   // 10
    writeRemainingLogLines(logFilePath(), settings.deleteLogAtKB);  // lines logged before the shutdown began
    PostQuitMessage(0);                                                  // 11
}
