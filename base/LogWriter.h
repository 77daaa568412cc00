// The log-file writer: every 20 seconds it moves the log queue's lines to
// log.txt, deleting the file first once it has reached the dellog size.
#pragma once

#include <cstdint>

#include "text/String.h"
#include "text/StringList.h"

// What the writer needs to know, filled by the start-up sequence from the
// configuration and kept for the whole run.
struct LogFile {
    StringList* queue;
    String path;          // log.txt beside the exe
    int32_t deleteAtKB;   // the dellog size; 0 or less: never deleted
};

int logWriterThread(void* logFile);  // parameter: the LogFile

// One pass of the writer, without the 20-second wait: the dellog rule, then
// the queue appended to the file.
void logWriterPass(StringList& queue, const String& path, int32_t deleteAtKB);

bool appendQueueToFile(StringList& list, const wchar_t* path);
bool replaceFileWithQueue(StringList& list, const wchar_t* path);

// Writes what the log queue still holds once every worker has stopped (the
// last step of the shutdown), so that no logged line is lost.
void writeRemainingLogLines(const String& path, int32_t deleteAtKB);
