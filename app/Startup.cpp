// The start-up sequence, run on the UI thread while the main window is being
// created, and the shutdown sequence, run when it is destroyed. Every
// subsystem is started and stopped here, in this order.
#include "app/Startup.h"

#include <objbase.h>

#include "app/AppTexts.h"
#include "app/StatusDisplay.h"
#include "app/WindowScale.h"
#include "app/TrayMenu.h"
#include "base/Archive.h"
#include "base/BaseTexts.h"
#include "base/HeldDeletions.h"
#include "base/Log.h"
#include "base/LogWriter.h"
#include "base/Platform.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "base/UiPosts.h"
#include "base/WineWays.h"
#include "base/WorkerThread.h"
#include "config/ConfigTexts.h"
#include "config/Configuration.h"
#include "config/ExeFolder.h"
#include "config/Exclusions.h"
#include "config/FolderChecks.h"
#include "config/Settings.h"
#include "config/StartupRegistration.h"
#include "config/TargetRoot.h"
#include "mirror/EventProcessor.h"
#include "mirror/MirrorWatch.h"
#include "mirror/ProcessorPool.h"
#include "monitor/Monitoring.h"
#include "monitor/WatchThread.h"
#include "monitor/WatchedFolder.h"
#include "sync/SyncControl.h"
#include "text/LetterCase.h"
#include "text/Text.h"

WorkerThread* logWriterRecord = nullptr;
WorkerThread* trayThreadRecord = nullptr;
WorkerThread* archiveRecord = nullptr;

// The system's message font at the window's DPI (the stock GUI font should
// the metrics be unreadable).
static HFONT createLogFont(HWND window) {
    logDpi = windowDpi(window);
    HFONT font = createMessageFont(logDpi);
    return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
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

// Whether this thread's COM apartment was opened here (and so is closed at shutdown).
static bool comOpened = false;

static bool fitsTheConfiguration(const HeldDeletion& deletion, const String& sourceFolder) {
    return isMirrorOf(deletion.target, deletion.source, sourceFolder);
}

void runStartupSequence(HWND window) {
    // The shell may carry out the homepage command through COM extensions.
    comOpened = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    initialiseStateFlags();                                              // 1
    setWineWays(runningUnderWine());  // before any file operation
    initialiseLog();                                                     // 2, 3
    logFont = createLogFont(window);                                     // 4
    createLogList(window);                                               // 5 to 8
    createProgressLine(window);
    addTrayIcon(window);                                                 // 9
    mainWindow = window;                                                 // 10

    bool configured = loadConfiguration();                               // 11
    refreshTrayTip();  // what the configuration says the program does
    if (configured) {
        // The checks first: a refused configuration leaves no trace, not even
        // a Run-key entry that would start it again at the next logon.
        if (!checkFolders()) {  // its box has been shown: the program ends
            DestroyWindow(window);
            return;
        }
        applyStartupRegistration(compareTextIgnoreCase(settings.startupValue, kYes) == 0);
        // What the last session held waits again, before anything could delete it.
        setHeldDeletionsFile(besideExe(kHeldFileName));
        restoreHeldDeletions(fitsTheConfiguration);
    }

    logLine(kStartingMonitoring, LogInfo);                               // 13
    // The pipelines come up on a thread of their own, so that the window and
    // the tray answer meanwhile; finishStartup() follows once they all run.
    if (startMonitoring(processorPoolThread) != 0) {                     // 12, 14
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

    applyHeldRecord = newWorkerThread(applyHeldThread, nullptr);
    syncRecord = newWorkerThread(syncThread, nullptr, kSyncStack);       // 17
    launchSyncPending = false;
    if (simulation) {
        logStatus(kSyncRefusedInSimulation, LogError);
    } else if (syncAtStart) {
        launchSyncPending = true;  // once the monitoring runs
    }
    startMirrorWatch();  // the target folder, sources that come back, the quiet time

    buildPopupMenu();                                                    // 18
}

// "Folders monitoring started successfully" once every source folder is
// watched; after a source's error line, how many are: "Folders monitoring
// started: 2 of 3 folders".
static void logMonitoringStarted() {
    int all = watchedFolderCount;
    int watched = all == 0 ? 0 : foldersWatchedAtStart();
    if (watched >= all) {
        logLine(kMonitoringStarted, LogInfo);
        return;
    }
    logLine(joinTexts({kMonitoringStartedPartly, intToText(watched).orEmpty(), kMonitoringStartedOf,
                       intToText(all).orEmpty(), kMonitoringStartedFolders}),
            LogInfo);
}

void finishStartup() {
    if (exitRequested) return;
    logMonitoringStarted();
    if (launchSyncPending) {
        launchSyncPending = false;
        // After a run that may have begun meanwhile, or once held deletions
        // being applied are done.
        requestSynchronization();
    }
}

void runShutdownSequence() {
    requestExit();                                                       // 1
    // Every worker now ends by itself at its next step (a processor after the
    // record in hand, a run or a reconciliation at its next item, a copy at
    // its next block): all of them are waited for within one bound.
    ULONGLONG deadline = GetTickCount64() + kShutdownWaitMilliseconds;
    stopAllWatchers(deadline);                                           // 2
    stopWorkerBy(logWriterRecord, deadline);                             // 3
    stopWorkerBy(syncRecord, deadline);                                  // 4
    stopWorkerBy(applyHeldRecord, deadline);
    stopWorkerBy(archiveRecord, deadline);
    stopMirrorWatch(deadline);
    stopWorkerBy(trayThreadRecord, deadline);                            // 5
    for (WorkerThread* processor : processorPool) stopWorkerBy(processor, deadline);  // 6
    // A thread terminated as the last resort may have died holding a lock:
    // nothing is freed or written after that, the process just ends.
    if (workerWasTerminated()) TerminateProcess(GetCurrentProcess(), 0);
    settings.sourceFolders.destroy();                                    // 7
    excludedNames.destroy();
    excludedExtensions.destroy();
    destroyEventQueues();
    removeTrayIcon();                                                    // 8
    DeleteObject(logFont);                                               // 9
    logFont = nullptr;
    clearStatusText();                                                   // 10
    writeRemainingLogLines(logFilePath(), settings.deleteLogAtKB);  // lines logged before the shutdown began
    if (comOpened) CoUninitialize();
    comOpened = false;
    PostQuitMessage(0);                                                  // 11
}
