// The full walk's copies, carried out by a few threads of their own while the
// walk goes on deciding. Under Wine a copy waits for about six round trips to
// the wineserver; several under way at once keep it busy instead. Each copy
// writes its own status line; one cut short by a stop writes none (the abort
// line that follows says it), and leaves no part of the file behind; one
// whose source is gone since the walk listed it writes none either.
#pragma once

#include <string>
#include <vector>

#include "text/String.h"

struct CopyJob {
    String longSource;
    String longTarget;
    String sourcePath;  // plain, for the status line
    bool update;        // "Updating the file " rather than "Copying the file "
    bool targetAbsent;  // the target listing showed no item of that name
    // For the walk's record: the target folder's node and the entry's name;
    // node -1 when the copy is not recorded.
    int node;
    std::wstring name;
    bool isFolder;
};

struct CopyPool;

// Null when no thread could be started: copyLater then copies at once.
CopyPool* startCopyPool();
// `copiedNew` receives the recorded jobs of new files (node >= 0) once copied.
void copyLater(CopyPool* pool, CopyJob job, std::vector<CopyJob>& copiedNew);
// Waits for the copies under way; with `all` for the queued ones too, else
// those not started are dropped (a stop request). Adds the recorded jobs that
// were copied to `copiedNew` and frees the pool.
void finishCopies(CopyPool* pool, bool all, std::vector<CopyJob>& copiedNew);

// One copy with its status line, on the calling thread. True when copied.
bool copyWithLine(const CopyJob& job);
