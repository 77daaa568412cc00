// The start-up sequence, run on the UI thread while the main window is being
// created, and the shutdown sequence, run when it is destroyed. Every
// subsystem is started and stopped here, in this order.
#include "shell/Startup.h"

#include "config/ConfigTexts.h"
#include "config/Configuration.h"
#include "config/Exclusions.h"
#include "config/FolderChecks.h"
#include "config/StartupRegistration.h"
#include "monitor/Monitoring.h"
#include "shell/Log.h"
#include "shell/LogWriter.h"
#include "shell/MainWindow.h"
#include "shell/ShellTexts.h"
#include "shell/StateFlags.h"
#include "shell/TrayIcon.h"
#include "shell/TrayMenu.h"
#include "sync/SyncControl.h"
#include "text/LetterCase.h"

int folderIndexes[kMaxSourceFolders];
// Stays null when file logging is off or the start-up ended early; the shutdown tests for that.
WorkerThread* logWriterRecord = nullptr;
WorkerThread* trayThreadRecord = nullptr;

static HFONT createLogFont() {
    HDC screen = GetDC(nullptr);
    // Points to pixels: at 96 dots per inch, 10 * 96 / 72 rounds to 13. The minus sign below makes
    // it the height of the characters instead of the line cell.
    int height = MulDiv(10, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, 0, 0, 0, 0, FF_ROMAN,
                       kLogFontFace);
}

// Needs logFont to exist already. The list is created without WS_VISIBLE and shown once its first
// lines and font are set.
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

// True once the program is ending, whether the exit was just requested or the window has already
// been destroyed.
static bool windowGone(HWND window) { return exitRequested || !IsWindow(window); }

void runStartupSequence(HWND window) {
    for (int i = 0; i < kMaxSourceFolders; ++i) folderIndexes[i] = i;  // 1
    logQueue().clear();                                                  // 2
    clearStatusText();                                                   // 3
    logFont = createLogFont();                                           // 4
    createLogList(window);                                               // 5 to 8
    addTrayIcon(window);                                                 // 9
    // Until this is set, setMainWindowTitle does nothing and isUiThread returns false, even on
    // this thread.
    mainWindow = window;                                                 // 10

    // When the configuration does not load, the registration and the folder checks are skipped,
    // but the start-up goes on.
    if (loadConfiguration()) {                                           // 11
        applyStartupRegistration(compareTextIgnoreCase(settings.startupValue, kYes) == 0);
        checkFolders();
        // Workers started after this point would come too late for the shutdown sequence to stop
        // them.
        if (windowGone(window)) return;  // a fatal folder error ended the program
    }

    // A null slot means no worker; stopAllWatchers and the shutdown skip it.
    for (int i = 0; i < kMaxSourceFolders; ++i) {                        // 12
        watcherThreads[i] = nullptr;
        processorThreads[i] = nullptr;
    }
    logLine(kStartingMonitoring, LogInfo);                               // 13
    if (startMonitoring() != 0) {                                        // 14
        logLine(kMonitoringLockError, LogError);
        // Runs the shutdown sequence before it returns, so nothing may be started or used
        // afterwards. The log writer does not exist yet; the lines above reach the file through
        // writeRemainingLogLines.
        DestroyWindow(window);
        return;
    }
    logLine(kMonitoringStarted, LogInfo);

    if (logToFile) {                                                     // 15
        logWriterRecord = newWorkerThread(logWriterThread, &logQueue());
        startWorker(logWriterRecord);
    }
    trayThreadRecord = newWorkerThread(trayIconThread, nullptr);         // 16
    startWorker(trayThreadRecord);

    // The record is made even when no synchronization starts now; the shutdown then stops a worker
    // that was never started.
    syncRecord = newWorkerThread(syncThread, nullptr);                   // 17
    // Simulation mode wins over syncAtStart: the refusal is logged even if no synchronization was
    // asked for.
    if (simulation) {
        logStatus(kSyncRefusedInSimulation, LogError);
    } else if (syncAtStart) {
        // Set before the thread starts, so that it cannot find the flag still false; the copies
        // are handed this same flag.
        syncRequested = true;
        startWorker(syncRecord);
    }

    buildPopupMenu();                                                    // 18
}

void runShutdownSequence() {
    // Comes first so that workers waiting in waitForExit, such as the log writer, wake and end
    // instead of sitting out their period.
    requestExit();                                                       // 1
    // The watchers stop before the processors because they append to the queues that the
    // processors empty.
    stopAllWatchers();                                                   // 2
    if (logWriterRecord) stopWorker(logWriterRecord);                    // 3
    if (syncRecord) stopWorker(syncRecord);                              // 4
    if (trayThreadRecord) stopWorker(trayThreadRecord);                  // 5
    for (int slot = 0; slot < kMaxSourceFolders; ++slot) {               // 6
        WorkerThread* processor = processorThreads[slot];
        if (!processor) continue;
        while (processor->running) Sleep(1);  // it ends after the record in hand
        stopWorker(processor);
    }
    // The lists and queues may go only now that the workers using them have stopped;
    // takeHeadRecord, for one, works directly on a folder's queue.
    settings.sourceFolders.destroy();                                    // 7
    excludedNames.destroy();
    excludedExtensions.destroy();
    destroyEventQueues();
    removeTrayIcon();                                                    // 8
    DeleteObject(logFont);                                               // 9
    logFont = nullptr;
    clearStatusText();                                                   // 10
    // Must follow the stop of the log writer, so that this thread alone empties the queue and
    // writes the file.
    writeRemainingLogLines();  // lines logged before the shutdown began
    PostQuitMessage(0);                                                  // 11
}
