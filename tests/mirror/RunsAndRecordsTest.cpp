// How the runs meet the live records, through the real processor pool: the
// pool counts the records it has in hand, a run begins only once they are
// done, the verification gives way to records that arrive, and a
// reconciliation in hand ends at the shutdown.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/StateFlags.h"
#include "base/WorkerThread.h"
#include "mirror/MirrorTexts.h"
#include "mirror/ProcessorPool.h"
#include "monitor/Monitoring.h"
#include "monitor/WatchedFolder.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"
#include "sync/SyncControl.h"
#include "sync/SyncTexts.h"

namespace {

struct RunsAndRecords : ::testing::Test {
    TempFolder first{L"runs-a"};
    TempFolder second{L"runs-b"};
    TempFolder target{L"runs-target"};
    std::vector<WorkerThread*> workers;

    void SetUp() override {
        configurePipelines({first.path, second.path}, target.path);
        prepareFolders();
        syncRecord = newWorkerThread(syncThread, nullptr);
        workers.push_back(syncRecord);
    }
    void TearDown() override {
        stopPipelines(workers);
        syncRecord = nullptr;
    }
    // The real pool: one thread for each of the two folders.
    void startPool() {
        startProcessorPool(processorPoolThread);
        ASSERT_EQ(2, processorPoolSize);
        ASSERT_TRUE(processorPool[0]->running && processorPool[1]->running);
    }
    static void queue(int folder, const std::wstring& record) {
        appendEvent(watchedFolders[folder], String(record.c_str()));
    }
    static void writeFiles(const std::wstring& folder, int count) {
        makeFolder(folder);
        for (int i = 0; i < count; ++i) writeBytes(folder + L"\\f" + std::to_wstring(i) + L".txt", "x");
    }
    // The files (or the subfolders) of a folder.
    static size_t itemsIn(const std::wstring& folder, bool folders = false) {
        size_t count = 0;
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((L"\\\\?\\" + folder + L"\\*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return 0;
        do {
            bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            std::wstring name = entry.cFileName;
            count += folder == folders && name != L"." && name != L".." ? 1 : 0;
        } while (FindNextFileW(search, &entry));
        FindClose(search);
        return count;
    }
    static size_t filesIn(const std::wstring& folder) { return itemsIn(folder); }
    static ptrdiff_t firstIndexOf(const std::vector<std::wstring>& lines, const std::wstring& fragment) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(fragment) != std::wstring::npos) return static_cast<ptrdiff_t>(i);
        }
        return -1;
    }
};

// Two pool threads each with a record in hand: the one that ends first does
// not make the other's look done. A run asked for meanwhile begins only once
// the record still in hand is done (its postponement is written before the
// run's first copy), so the two never write the target at once.
TEST_F(RunsAndRecords, RecordsInHandAreCountedAndARunBeginsOnceTheyAreDone) {
    writeBytes(first / L"locked.txt", "held");
    writeBytes(second / L"quick.txt", "quick");
    writeFiles(second / L"bulk", 20);
    FileLocker locker(first / L"locked.txt");
    startPool();
    queue(0, L"cpy*locked.txt");
    ASSERT_TRUE(waitFor([] { return working > 0; }, 10000));  // waiting for the lock (3 s)
    queue(1, L"cpy*quick.txt");
    ASSERT_TRUE(waitFor([&] { return fileExists(target / L"quick.txt"); }, 10000));
    Sleep(100);  // the quick record's step is over
    EXPECT_GT(working.load(), 0) << "the copy waiting for its lock no longer counts";

    ASSERT_TRUE(startSynchronization());
    ASSERT_TRUE(waitFor([] { return !syncRecord->running; }, 60000));
    std::vector<std::wstring> lines = loggedTexts();
    ptrdiff_t postponed = firstIndexOf(lines, std::wstring(kPostponedStart) + first.path + L"\\locked.txt");
    ptrdiff_t runCopy = firstIndexOf(lines, std::wstring(kCopyingTheFile) + second.path + L"\\bulk\\");
    ASSERT_GE(postponed, 0);
    ASSERT_GE(runCopy, 0);
    EXPECT_LT(postponed, runCopy) << "the run began while a record was in hand";
}

// A record that arrives while the verification runs is not kept waiting for
// its end: the verification stops, the record is applied, and the
// verification, not complete, is still due (it runs again after the next
// quiet time).
TEST_F(RunsAndRecords, TheVerificationGivesWayToARecordThatArrives) {
    const int files = 3000;
    writeFiles(first / L"bulk", files);
    startPool();
    ULONGLONG lastComplete = lastCompleteRunTick();
    ASSERT_TRUE(startVerification());
    ASSERT_TRUE(waitFor([&] { return filesIn(target / L"bulk") > 0; }, 30000));
    writeBytes(second / L"live.txt", "live");
    queue(1, L"cpy*live.txt");
    ASSERT_TRUE(waitFor([&] { return fileExists(target / L"live.txt"); }, 30000));
    EXPECT_LT(filesIn(target / L"bulk"), static_cast<size_t>(files)) << "the record waited for the whole verification";
    EXPECT_TRUE(waitFor([] { return !syncRecord->running && !recordsHeld(); }, 30000));
    EXPECT_EQ(lastComplete, lastCompleteRunTick());
    EXPECT_FALSE(syncRequested);
    EXPECT_FALSE(simulation);
}

// A folder tree that arrives whole is copied by a reconciliation in the pool
// thread's hand; the shutdown ends it at its next item (a copy under way
// would end at its next block, but the folders would all be made and listed
// on both sides), and the thread ends by itself.
TEST_F(RunsAndRecords, AReconciliationInHandEndsAtTheShutdown) {
    const int folders = 1500;
    for (int i = 0; i < folders; ++i) writeFiles(first / (L"arrived\\d" + std::to_wstring(i)), 1);
    startPool();
    queue(0, L"cpy*arrived\\");
    ASSERT_TRUE(waitFor([&] { return itemsIn(target / L"arrived", true) > 0; }, 30000));
    requestExit();
    ASSERT_TRUE(waitFor([] { return !processorPool[0]->running; }, kStopWaitMilliseconds));
    EXPECT_EQ(0u, processorPool[0]->exitCode);  // returned, not terminated
    EXPECT_LT(itemsIn(target / L"arrived", true), static_cast<size_t>(folders));
}

}  // namespace
