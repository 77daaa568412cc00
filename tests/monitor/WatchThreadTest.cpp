// The watch thread on many real folders at once: one thread serves them all
// (more than one wait could hold), a folder that goes away is reported and
// watched again while the others go on, and a folder's fresh start under Wine
// is its own.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/StateFlags.h"
#include "monitor/ChangeWatcher.h"
#include "monitor/Monitoring.h"
#include "monitor/WatchedFolder.h"
#include "monitor/MonitorTexts.h"
#include "monitor/WatchThread.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"

struct WatchThreadTest : ::testing::Test {
    std::vector<std::unique_ptr<TempFolder>> sources;
    TempFolder target{L"watch-target"};
    TempFolder outside{L"watch-outside"};

    // `count` source folders, each with a subfolder made before the watch.
    void startWatching(int count) {
        std::vector<std::wstring> paths;
        for (int i = 0; i < count; ++i) {
            sources.push_back(std::make_unique<TempFolder>((L"watch-" + std::to_wstring(i)).c_str()));
            makeFolder(*sources.back() / L"Sub");
            paths.push_back(sources.back()->path);
        }
        configurePipelines(paths, target.path);
        ASSERT_EQ(startMonitoringAndWait(idlePool), 0);
    }
    void TearDown() override { stopPipelines(); }

    static bool queued(int folder, const std::wstring& record) {
        std::vector<std::wstring> records = queueRecords(folder);
        return std::find(records.begin(), records.end(), record) != records.end();
    }
    // Writes `name` in folder i until its record is queued (the first write
    // may come before Wine watches the subfolder).
    bool reports(int folder, const std::wstring& name) {
        return waitFor([&] {
            writeBytes(*sources[folder] / name, "x");
            return waitFor([&] { return queued(folder, L"cpy*" + name); }, 300);
        }, 10000);
    }
};

TEST_F(WatchThreadTest, SeventyFoldersAreWatchedByOneThreadAndEachReportsItsChanges) {
    int before = threadCountOf(GetCurrentProcessId());
    startWatching(70);
    ASSERT_NE(watchThreadRecord, nullptr);
    EXPECT_TRUE(watchThreadRecord->running);
    // One watch thread and the pool; the short-lived opening threads are gone.
    int expected = before + 1 + processorPoolSize;
    EXPECT_TRUE(waitFor([&] { return threadCountOf(GetCurrentProcessId()) <= expected; }, 5000))
        << threadCountOf(GetCurrentProcessId()) << " threads, " << expected << " expected";

    for (int i = 0; i < 70; ++i) writeBytes(*sources[i] / L"Sub\\f.txt", "f");
    std::vector<int> silent;
    for (int i = 0; i < 70; ++i) {
        if (!waitFor([&] { return queued(i, L"cpy*Sub\\f.txt"); }, 5000)) silent.push_back(i);
    }
    EXPECT_TRUE(silent.empty()) << silent.size() << " folders reported nothing, the first " << silent[0];
    EXPECT_EQ(70, foldersWatchedAtStart());
}

// What the start's closing line counts: the folders whose watch was in
// place once the start settled, a folder missing at the start not among them.
TEST_F(WatchThreadTest, TheStartCountsTheFoldersItWatches) {
    std::vector<std::wstring> paths;
    for (int i = 0; i < 3; ++i) {
        sources.push_back(std::make_unique<TempFolder>((L"watch-" + std::to_wstring(i)).c_str()));
        paths.push_back(sources.back()->path);
    }
    ASSERT_TRUE(RemoveDirectoryW(paths[1].c_str()));
    configurePipelines(paths, target.path);
    ASSERT_EQ(startMonitoringAndWait(idlePool), 0);
    EXPECT_TRUE(wasLogged(std::wstring(kFolderAccessError) + paths[1]));
    EXPECT_EQ(2, foldersWatchedAtStart());
}

TEST_F(WatchThreadTest, AFolderThatGoesAwayIsWatchedAgainWhileTheOthersGoOn) {
    startWatching(3);
    std::wstring away = outside / L"away";
    std::wstring accessError = std::wstring(kFolderAccessError) + sources[1]->path;
    std::wstring resumed = std::wstring(kMonitoringResumedStart) + sources[1]->path + kMonitoringResumedEnd;
    ASSERT_TRUE(MoveFileW(sources[1]->path.c_str(), away.c_str()));
    ASSERT_TRUE(waitForLogged(accessError, 15000));

    EXPECT_TRUE(reports(0, L"Sub\\while-away.txt"));
    EXPECT_TRUE(reports(2, L"Sub\\while-away.txt"));
    EXPECT_FALSE(wasLogged(std::wstring(kFolderAccessError) + sources[0]->path));
    EXPECT_FALSE(wasLogged(std::wstring(kFolderAccessError) + sources[2]->path));

    ASSERT_TRUE(MoveFileW(away.c_str(), sources[1]->path.c_str()));
    ASSERT_TRUE(waitForLogged(resumed, 15000));
    EXPECT_TRUE(takeSourceResumed(watchedFolders[1]));
    EXPECT_FALSE(takeSourceResumed(watchedFolders[0]));
    EXPECT_TRUE(reports(1, L"Sub\\back.txt"));
    EXPECT_TRUE(reports(0, L"Sub\\after.txt"));
    EXPECT_EQ(timesLogged(accessError), 1);
}

TEST_F(WatchThreadTest, UnderWineARenamedFolderStartsAfreshOnlyItsOwnWatch) {
    if (!runningUnderWine()) GTEST_SKIP() << "the watch starts afresh only under Wine";
    startWatching(2);
    ASSERT_TRUE(reports(0, L"Sub\\first.txt"));
    ASSERT_TRUE(MoveFileW((*sources[0] / L"Sub").c_str(), (*sources[0] / L"Renamed").c_str()));
    EXPECT_TRUE(waitFor([] { return takeChangesMayBeLost(watchedFolders[0]); }, 5000));
    EXPECT_FALSE(takeChangesMayBeLost(watchedFolders[1]));
    // The fresh watch reports the folder's changes under its new name.
    EXPECT_TRUE(reports(0, L"Renamed\\second.txt"));
    EXPECT_TRUE(reports(1, L"Sub\\other.txt"));
}
