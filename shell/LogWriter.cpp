// The log-file writer. Lines leave the queue in one hold of its busy flag
// (takeAll) before the file is written, so a line logged meanwhile waits for
// the next pass and the logging threads wait only for that moment.
#include "shell/LogWriter.h"

#include "config/Configuration.h"
#include "config/Settings.h"
#include "mirror/FileOperations.h"
#include "shell/Log.h"
#include "shell/LogWriterTexts.h"
#include "shell/MainWindow.h"
#include "shell/ShellTexts.h"
#include "shell/StateFlags.h"
#include "text/Paths.h"

static const DWORD kWriterPeriodMs = 20000;
static const int kDeleteAttempts = 3;
static const DWORD kDeletePauseMs = 10;
// Two characters; writeQueue writes them by count, so the terminating null stays out of the file.
static const wchar_t kLineBreak[] = L"\r\n";

String logFilePath() {
    // An exe at C:\Tools\a.exe gives C:\Tools\log.txt, whatever the current directory is.
    String path = parentFolder(String(settings.exePath));
    path.ensureTrailingBackslash();
    path.append(kLogFileName);
    return path;
}

// A short write counts as a failure, even when WriteFile itself reports success.
static bool writeAll(HANDLE file, const void* data, DWORD bytes) {
    DWORD written = 0;
    return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}

// Lines whose write fails are not put back: they have left the queue.
static bool writeQueue(StringList& list, const wchar_t* path, bool append) {
    // With nothing taken, the file is left as it was, not even truncated.
    std::optional<String> text = list.takeAll();
    if (!text) return false;
    HANDLE file = openFile(path, GENERIC_WRITE, FILE_SHARE_READ, true);
    if (!file) return false;
    LARGE_INTEGER start = {};
    bool ready;
    if (append) {
        // The break goes before the text, so new lines never join the file's last one; a new file
        // therefore starts with an empty line.
        ready = SetFilePointerEx(file, start, nullptr, FILE_END) &&
                writeAll(file, kLineBreak, 2 * sizeof(wchar_t));
    } else {
        // Ending the file at its start drops the old contents, in case something is still there.
        ready = SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    }
    bool written = ready && writeAll(file, text->orEmpty(), text->length() * sizeof(wchar_t));
    CloseHandle(file);
    return written;
}

bool appendQueueToFile(StringList& list, const wchar_t* path) { return writeQueue(list, path, true); }

bool replaceFileWithQueue(StringList& list, const wchar_t* path) {
    return writeQueue(list, path, false);
}

bool deleteWithRetry(const wchar_t* path) {
    bool deleted = false;
    for (int attempt = 0; attempt < kDeleteAttempts && !deleted; ++attempt) {
        setMainWindowTitle(kDeletingTitle);
        deleted = deleteTree(path);
        if (!deleted) Sleep(kDeletePauseMs);
    }
    setMainWindowTitle(kProgramTitle);
    return deleted;
}

void logWriterPass(StringList& queue) {
    String path = logFilePath();
    int32_t limit = settings.deleteLogAtKB;
    if (limit > 0) {
        // Whole kilobytes, rounded down: with a limit of 100, a file of 102399 bytes gives 99 and
        // stays, one of 102400 gives 100 and is deleted.
        int64_t kilobytes = fileSize(path.orEmpty()) / 1024;  // -1 (unreadable) gives 0
        if (kilobytes >= limit) {
            if (deleteWithRetry(path.orEmpty())) {
                replaceFileWithQueue(queue, path.orEmpty());
            } else {
                // The pass goes on to the append below, so a file that cannot be deleted keeps
                // growing and the next pass tries again.
                logLine(kLogDeletionFailed, LogError);
            }
        }
    }
    if (queue.count() > 0) appendQueueToFile(queue, path.orEmpty());
}

int logWriterThread(void* queue) {
    StringList& lines = *static_cast<StringList*>(queue);
    // The first pass runs at once, without waiting out a period, and takes the lines queued before
    // this thread started.
    do {
        logWriterPass(lines);
    } while (!waitForExit(kWriterPeriodMs));
    return 0;
}

void writeRemainingLogLines() {
    if (!logToFile || logQueue().count() == 0) return;
    logWriterPass(logQueue());
}
