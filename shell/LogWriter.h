// The log-file writer: every 20 seconds it moves the log queue's lines to
// log.txt beside the exe, deleting the file first once it has reached the
// dellog size. Also deleteWithRetry, the delete that other subsystems share.
#pragma once

#include "text/String.h"
#include "text/StringList.h"

int logWriterThread(void* queue);  // parameter: the log queue (StringList*)

// One pass of the writer, without the 20-second wait: the dellog rule, then
// the queue appended to log.txt.
void logWriterPass(StringList& queue);

// log.txt in the exe's folder.
String logFilePath();

bool appendQueueToFile(StringList& list, const wchar_t* path);
bool replaceFileWithQueue(StringList& list, const wchar_t* path);

// Writes what the queue still holds once every worker has stopped (the last
// step of the shutdown), so that no logged line is lost.
void writeRemainingLogLines();

// deleteTree with up to three attempts 10 ms apart, the window title reading
// "Deleting Please Wait...." meanwhile.
bool deleteWithRetry(const wchar_t* path);
