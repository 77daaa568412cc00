// The processor pool on real folders: one pool thread serves several
// folders, lets their lone records settle side by side, and at the shutdown
// finishes only the record in hand.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/StateFlags.h"
#include "base/WorkerThread.h"
#include "mirror/ProcessorPool.h"
#include "monitor/Monitoring.h"
#include "monitor/WatchedFolder.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"

struct ProcessorPoolTest : ::testing::Test {
    TempFolder first{L"pool-a"};
    TempFolder second{L"pool-b"};
    TempFolder third{L"pool-c"};
    TempFolder target{L"pool-target"};
    std::vector<WorkerThread*> workers;
    int place = 0;

    void SetUp() override {
        configurePipelines({first.path, second.path, third.path}, target.path);
        prepareFolders();
    }
    void TearDown() override { stopPipelines(workers); }

    // One pool thread for the three folders.
    void startPool() {
        processorPoolSize = 1;
        workers.push_back(newWorkerThread(processorPoolThread, &place));
        startWorker(workers.back());
        ASSERT_TRUE(workers.back()->running);
    }
    static void queue(int folder, const std::wstring& record) { appendEvent(watchedFolders[folder], String(record.c_str())); }
};

TEST_F(ProcessorPoolTest, OneThreadServesEveryFolderOfItsShare) {
    startPool();
    writeBytes(first / L"a.txt", "a");
    writeBytes(second / L"b.txt", "b");
    writeBytes(third / L"c.txt", "c");
    // Three lone records: each settles, none waits for the others.
    queue(0, L"cpy*a.txt");
    queue(1, L"cpy*b.txt");
    queue(2, L"cpy*c.txt");
    EXPECT_TRUE(waitFor([&] {
        return fileExists(target / L"a.txt") && fileExists(target / L"b.txt") && fileExists(target / L"c.txt");
    }, 15000));
    // Several records of one folder (no settle) beside a lone one of another.
    writeBytes(second / L"d.txt", "d");
    writeBytes(second / L"e.txt", "e");
    ASSERT_TRUE(DeleteFileW((second / L"b.txt").c_str()));
    queue(1, L"del*b.txt");
    queue(1, L"cpy*d.txt");
    queue(1, L"cpy*e.txt");
    writeBytes(third / L"f.txt", "f");
    queue(2, L"cpy*f.txt");
    EXPECT_TRUE(waitFor([&] {
        return fileExists(target / L"e.txt") && fileExists(target / L"f.txt") && !fileExists(target / L"b.txt");
    }, 15000));
    EXPECT_EQ(readBytes(target / L"d.txt"), "d");
    EXPECT_EQ(readBytes(target / L"a.txt"), "a");
}

TEST_F(ProcessorPoolTest, TheShutdownFinishesTheRecordInHandAndLeavesTheOtherFolders) {
    writeBytes(first / L"locked.txt", "held");
    writeBytes(second / L"free.txt", "free");
    FileLocker locker(first / L"locked.txt");
    startPool();
    queue(0, L"cpy*locked.txt");
    ASSERT_TRUE(waitFor([] { return working.load(); }, 10000));  // the copy waits for the lock
    queue(1, L"cpy*free.txt");
    requestExit();
    EXPECT_TRUE(waitFor([&] { return !workers.back()->running; }, 10000)) << "the pool thread did not end";
    EXPECT_FALSE(fileExists(target / L"locked.txt"));
    EXPECT_FALSE(fileExists(target / L"free.txt"));
    EXPECT_EQ(queueRecords(1), std::vector<std::wstring>{L"cpy*free.txt"});
}
