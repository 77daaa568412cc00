// Live mirroring in-process, from end to end: the monitoring set-up starts
// real watchers and processors on two source folders, and changes made in
// them appear in the target.
#include <string>

#include <gtest/gtest.h>

#include "config/Settings.h"
#include "mirror/MirrorTexts.h"
#include "mirror/EventProcessor.h"
#include "mirror/ProcessorPool.h"
#include "monitor/Monitoring.h"
#include "monitor/WatchedFolder.h"
#include "monitor/MonitorTexts.h"
#include "base/StateFlags.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"
#include "text/Paths.h"

// Gives each test two temporary source folders, both holding a Docs folder, and one target,
// configured but not yet monitored. A test may still change the settings before it calls
// startMonitoringAndWait, whose threads then work on the shared globals (watchedFolders,
// processorPool, working). Changes arrive asynchronously, so the tests poll through appears and
// idle. TearDown stops the pipelines after each test.
struct LiveMirroring : ::testing::Test {
    TempFolder first{L"live-a"};
    TempFolder second{L"live-b"};
    TempFolder target{L"live-target"};

    void SetUp() override {
        makeFolder(first / L"Docs");
        makeFolder(second / L"Docs");
        configurePipelines({first.path, second.path}, target.path);
        keepFolderNames = true;
    }
    void TearDown() override { stopPipelines(); }

    // The expected path is built with the program's own folderStructureSuffix, so the two Docs
    // folders are told apart by their source's suffix.
    std::wstring mirrored(const TempFolder& source, const std::wstring& relative) {
        String suffix = folderStructureSuffix(String(source.path.c_str()));
        return target / (std::wstring(suffix.orEmpty()) + L"\\" + relative);
    }
    // Waits for the file's existence alone; its content may need a check of its own.
    static bool appears(const std::wstring& path) {
        return waitFor([&] { return fileExists(path); }, 15000);
    }
    // Empty queues are not enough: a record may still be in hand, which working shows.
    static bool idle() {
        return waitFor([] {
            for (int i = 0; i < watchedFolderCount; ++i) {
                if (watchedFolders[i].queue->count() != 0) return false;
            }
            return !working;
        }, 15000);
    }
};

TEST_F(LiveMirroring, ChangesInEitherSourceFolderAppearInTheTarget) {
    ASSERT_EQ(startMonitoringAndWait(processorPoolThread), 0);
    ASSERT_NE(watchThreadRecord, nullptr);
    EXPECT_TRUE(watchThreadRecord->running);
    for (int i = 0; i < 2; ++i) {
        // With two threads, folders 0 and 1 get threads 0 and 1; with one, both get thread 0.
        WorkerThread* processor = processorPool[i % processorPoolSize];  // the pool thread that serves folder i
        ASSERT_NE(processor, nullptr);
        EXPECT_TRUE(processor->running);
    }

    writeBytes(first / L"Docs\\a.txt", "first");
    writeBytes(second / L"Docs\\b.txt", "second");
    EXPECT_TRUE(appears(mirrored(first, L"Docs\\a.txt")));
    EXPECT_TRUE(appears(mirrored(second, L"Docs\\b.txt")));

    // One write after another within a moment: one copy.
    std::wstring busy = first / L"Docs\\busy.txt";
    // Each write is longer than the last, 100 to 500 bytes, so an outdated copy differs in size.
    for (int i = 0; i < 5; ++i) writeBytes(busy, std::string(100 * (i + 1), 'x'));
    EXPECT_TRUE(appears(mirrored(first, L"Docs\\busy.txt")));
    // Counting log lines before the queues are empty could miss a second copy still to come.
    ASSERT_TRUE(idle());
    EXPECT_EQ(timesLogged(std::wstring(kFileStart) + busy + kCopiedEnd), 1);
    // (A write may miss the file while the watcher probes it: the source's
    // last content is the measure.)
    EXPECT_EQ(readBytes(mirrored(first, L"Docs\\busy.txt")), readBytes(busy));

    ASSERT_TRUE(MoveFileW((first / L"Docs\\a.txt").c_str(), (first / L"Docs\\renamed.txt").c_str()));
    EXPECT_TRUE(appears(mirrored(first, L"Docs\\renamed.txt")));
    // Checked without a wait: the old name must be gone as soon as the new one shows.
    EXPECT_FALSE(fileExists(mirrored(first, L"Docs\\a.txt")));

    ASSERT_TRUE(DeleteFileW((second / L"Docs\\b.txt").c_str()));
    EXPECT_TRUE(waitFor([&] { return !fileExists(mirrored(second, L"Docs\\b.txt")); }, 15000));

    makeFolder(second / L"New");
    // Written straight after its folder is made, perhaps before the watcher has taken that folder
    // in.
    writeBytes(second / L"New\\n.txt", "new");
    EXPECT_TRUE(appears(mirrored(second, L"New\\n.txt")));
}

TEST_F(LiveMirroring, SetUpRefusesMoreThanAHundredFoldersAndStartsNothing) {
    // Two folders are configured already; i from 2 to 100 adds 99, making 101, one over the limit.
    for (int i = 2; i < 101; ++i) settings.sourceFolders.append((first / std::to_wstring(i)).c_str());
    EXPECT_EQ(startMonitoringAndWait(processorPoolThread), 1);
    EXPECT_TRUE(wasLogged(kTooManySourceFolders));
    EXPECT_EQ(watchThreadRecord, nullptr);
    for (WorkerThread* processor : processorPool) EXPECT_EQ(processor, nullptr);
}

TEST_F(LiveMirroring, SetUpWithoutSourceFoldersStartsNothing) {
    settings.sourceFolders.clear();
    // No folders is not an error: the result is 0, where too many give 1.
    EXPECT_EQ(startMonitoringAndWait(processorPoolThread), 0);
    EXPECT_EQ(watchedFolderCount, 0);
    EXPECT_EQ(watchThreadRecord, nullptr);
    EXPECT_EQ(processorPool[0], nullptr);
    EXPECT_TRUE(loggedTexts().empty());
}
