// The log-file writer. Lines leave the queue in one hold of its busy flag
// (takeAll) before the file is written, so a line logged meanwhile waits for
// the next pass and the logging threads wait only for that moment.
#include "base/Deletion.h"
#include "base/ItemAccess.h"
#include "base/LogWriter.h"

#include "base/BaseTexts.h"
#include "base/Log.h"
#include "base/StateFlags.h"

static const DWORD kWriterPeriodMs = 20000;
static const wchar_t kLineBreak[] = L"\r\n";


static bool writeAll(HANDLE file, const void* data, DWORD bytes) {
    DWORD written = 0;
    return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}

// Lines whose write fails are not put back: they have left the queue.
static bool writeQueue(StringList& list, const wchar_t* path, bool append) {
    std::optional<String> text = list.takeAll();
    if (!text) return false;
    HANDLE file = openFile(path, GENERIC_WRITE, FILE_SHARE_READ, true);
    if (!file) return false;
    LARGE_INTEGER start = {};
    bool ready;
    if (append) {
        ready = SetFilePointerEx(file, start, nullptr, FILE_END) &&
                writeAll(file, kLineBreak, 2 * sizeof(wchar_t));
    } else {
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

void logWriterPass(StringList& queue, const String& path, int32_t deleteAtKB) {
    if (deleteAtKB > 0) {
        int64_t kilobytes = fileSize(path.orEmpty()) / 1024;  // -1 (unreadable) gives 0
        if (kilobytes >= deleteAtKB) {
            if (deleteWithRetry(path.orEmpty())) {
                replaceFileWithQueue(queue, path.orEmpty());
            } else {
                logLine(kLogDeletionFailed, LogError);
            }
        }
    }
    if (queue.count() > 0) appendQueueToFile(queue, path.orEmpty());
}

int logWriterThread(void* parameter) {
    const LogFile& logFile = *static_cast<const LogFile*>(parameter);
    do {
        logWriterPass(*logFile.queue, logFile.path, logFile.deleteAtKB);
    } while (!waitForExit(kWriterPeriodMs));
    return 0;
}

void writeRemainingLogLines(const String& path, int32_t deleteAtKB) {
    if (!logToFile || logQueue().count() == 0) return;
    logWriterPass(logQueue(), path, deleteAtKB);
}
