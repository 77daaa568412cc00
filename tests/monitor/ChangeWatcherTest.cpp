// The change watcher on real folders with real notifications: the records of
// each kind of change, the simulation messages, the read results (overflow,
// failure) through the step functions, and a source folder that goes away.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/ChangeWatcher.h"
#include "monitor/Monitoring.h"
#include "monitor/MonitorTexts.h"
#include "monitor/WatchedFolder.h"
#include "base/UiPosts.h"
#include "base/StateFlags.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"

using Records = std::vector<std::wstring>;

class ChangeWatcherTest : public ::testing::Test {
public:
    TempFolder source{L"watched"};
    TempFolder outside{L"outside"};

    void SetUp() override {
        // Existing before the watch begins, two levels deep.
        makeFolder(source / L"Docs\\Deep");
        configurePipelines({source.path}, outside.path);
        prepareFolders();
    }
    void TearDown() override { stopPipelines(); }

    // Starts the watcher and returns once a change in the deepest existing
    // folder is seen, with an empty queue.
    void startWatching() {
        ASSERT_EQ(startMonitoringAndWait(idlePool), 0);
        std::wstring probe = source / L"Docs\\Deep\\probe.txt";
        bool seen = waitFor([&] {
            writeBytes(probe, "p");
            return waitFor([&] { return !queueRecords(0).empty(); }, 300);
        }, 10000);
        ASSERT_TRUE(seen) << "no notification from an existing subfolder";
        DeleteFileW(probe.c_str());
        ASSERT_TRUE(waitFor([&] { return queueRecords(0).back() == L"del*Docs\\Deep\\probe.txt"; }, 5000));
        watchedFolders[0].queue->clear();
    }

    // The queue once no record has arrived for 400 ms.
    Records settledRecords() {
        Records last = queueRecords(0);
        for (int quiet = 0; quiet < 4;) {
            Sleep(100);
            Records now = queueRecords(0);
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
        return last;
    }

    std::wstring in(const std::wstring& relative) { return source / relative; }
};

static std::wstring narrowed(const Records& records) {
    std::wstring all;
    for (const std::wstring& r : records) all += r + L" | ";
    return all;
}

TEST_F(ChangeWatcherTest, WorkedExampleGivesItsRecordsInOrder) {
    startWatching();
    writeBytes(in(L"Docs\\a.txt"), "");
    ASSERT_TRUE(waitFor([&] { return queueRecords(0).size() == 1; }, 5000));
    writeBytes(in(L"Docs\\a.txt"), "written while its record waits");
    ASSERT_TRUE(MoveFileW(in(L"Docs\\a.txt").c_str(), in(L"Docs\\b.txt").c_str()));
    ASSERT_TRUE(CreateDirectoryW(in(L"New").c_str(), nullptr));
    // The watcher probes the path when the notification arrives: the folder
    // must still be there then.
    ASSERT_TRUE(waitFor([&] { return queueRecords(0).size() == 3; }, 5000));
    ASSERT_TRUE(RemoveDirectoryW(in(L"New").c_str()));

    Records expected = {L"cpy*Docs\\a.txt", L"ren*Docs\\a.txt*Docs\\b.txt", L"cpy*New\\", L"del*New"};
    Records got = settledRecords();
    EXPECT_EQ(got, expected) << narrow(narrowed(got));
}

struct ChangeCase {
    const char* name;
    std::function<void(ChangeWatcherTest&)> prepare;  // before the queue is emptied
    std::function<void(ChangeWatcherTest&)> act;
    Records expected;
    bool asSet;  // in any order, and an item may come twice
};

TEST_F(ChangeWatcherTest, EachKindOfChangeGivesItsRecords) {
    auto write = [](const std::wstring& path) { writeBytes(path, "x"); };
    auto waitForCount = [](size_t count) {
        return waitFor([&] { return queueRecords(0).size() >= count; }, 5000);
    };
    std::vector<ChangeCase> cases = {
        {"file in an existing nested folder", nullptr,
         [&](ChangeWatcherTest& t) { write(t.in(L"Docs\\Deep\\n.txt")); },
         {L"cpy*Docs\\Deep\\n.txt"}, false},
        {"saved again after its record was taken",
         [&](ChangeWatcherTest& t) { write(t.in(L"Docs\\s.txt")); },
         [&](ChangeWatcherTest& t) { writeBytes(t.in(L"Docs\\s.txt"), "again"); },
         {L"cpy*Docs\\s.txt"}, false},
        {"folder given a new name",
         [&](ChangeWatcherTest& t) { makeFolder(t.in(L"Old")); write(t.in(L"Old\\f.txt")); },
         [&](ChangeWatcherTest& t) { MoveFileW(t.in(L"Old").c_str(), t.in(L"Renamed").c_str()); },
         {L"ren*Old*Renamed"}, false},
        {"file moved to another subfolder",
         [&](ChangeWatcherTest& t) { makeFolder(t.in(L"A")); makeFolder(t.in(L"B")); write(t.in(L"A\\m.txt")); },
         [&](ChangeWatcherTest& t) { MoveFileW(t.in(L"A\\m.txt").c_str(), t.in(L"B\\m.txt").c_str()); },
         {L"ren*A\\m.txt*B\\m.txt"}, false},
        {"folder with content deleted",
         [&](ChangeWatcherTest& t) { makeFolder(t.in(L"Gone")); write(t.in(L"Gone\\1.txt")); write(t.in(L"Gone\\2.txt")); },
         [&](ChangeWatcherTest& t) { removeTreeForTests(t.in(L"Gone")); },
         {L"del*Gone", L"del*Gone\\1.txt", L"del*Gone\\2.txt"}, true},
        {"new folder tree with a file",
         nullptr,
         [&](ChangeWatcherTest& t) {
             CreateDirectoryW(t.in(L"N").c_str(), nullptr);
             CreateDirectoryW(t.in(L"N\\M").c_str(), nullptr);
             write(t.in(L"N\\M\\f.txt"));
         },
         // (Under Wine what a new folder holds is also queued on its arrival.)
         {L"cpy*N\\", L"cpy*N\\M\\", L"cpy*N\\M\\f.txt"}, true},
        {"renamed folder still watched",
         [&](ChangeWatcherTest& t) { makeFolder(t.in(L"R1\\Sub")); },
         [&](ChangeWatcherTest& t) {
             MoveFileW(t.in(L"R1").c_str(), t.in(L"R2").c_str());
             waitForCount(1);
             // The watch starts afresh after a folder rename (under Wine);
             // a write in that moment is not seen, so it is repeated.
             waitFor([&] {
                 write(t.in(L"R2\\Sub\\y.txt"));
                 return waitFor([&] { return queueRecords(0).size() >= 2; }, 200);
             }, 5000);
         },
         {L"ren*R1*R2", L"cpy*R2\\Sub\\y.txt"}, false},
        {"folder tree moved in from outside",
         [&](ChangeWatcherTest& t) {
             makeFolder(t.outside / L"Moved\\Inner");
             write(t.outside / L"Moved\\brought.txt");
         },
         [&](ChangeWatcherTest& t) {
             MoveFileW((t.outside / L"Moved").c_str(), t.in(L"Moved").c_str());
             waitForCount(1);
             write(t.in(L"Moved\\Inner\\x.txt"));
         },
         {L"cpy*Moved\\", L"cpy*Moved\\Inner\\", L"cpy*Moved\\Inner\\x.txt", L"cpy*Moved\\brought.txt"}, true},
    };
    startWatching();
    for (ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare) {
            c.prepare(*this);
            settledRecords();
        }
        watchedFolders[0].queue->clear();
        c.act(*this);
        Records got = settledRecords();
        if (c.asSet) {
            std::sort(got.begin(), got.end());
            got.erase(std::unique(got.begin(), got.end()), got.end());
        }
        EXPECT_EQ(got, c.expected) << narrow(narrowed(got));
    }
}

TEST_F(ChangeWatcherTest, SimulationShowsEveryChangeAndStillQueuesIt) {
    startWatching();
    simulation = true;
    std::wstring folder = source.path;
    writeBytes(in(L"Docs\\z.txt"), "");
    ASSERT_TRUE(waitFor([&] { return queueRecords(0).size() == 1; }, 5000));
    writeBytes(in(L"Docs\\z.txt"), "more");
    MoveFileW(in(L"Docs\\z.txt").c_str(), in(L"Docs\\w.txt").c_str());
    // At a human pace: Wine may drop an entry of changes made too quickly.
    ASSERT_TRUE(waitFor([&] { return queueRecords(0).size() == 2; }, 5000));
    DeleteFileW(in(L"Docs\\w.txt").c_str());
    Records got = settledRecords();

    EXPECT_EQ(got, (Records{L"cpy*Docs\\z.txt", L"ren*Docs\\z.txt*Docs\\w.txt", L"del*Docs\\w.txt"}))
        << narrow(narrowed(got));
    EXPECT_TRUE(wasLogged(std::wstring(kNoticeCreatedStart) + in(L"Docs\\z.txt") + kNoticeCreatedEnd + folder));
    EXPECT_TRUE(wasLogged(std::wstring(kNoticeModifiedStart) + in(L"Docs\\z.txt") + kNoticeModifiedEnd + folder));
    EXPECT_TRUE(wasLogged(std::wstring(kNoticeRenamedStart) + L"Docs\\z.txt" + kNoticeRenamedMiddle +
                          L"Docs\\w.txt" + kNoticeRenamedEnd + folder));
    EXPECT_TRUE(wasLogged(std::wstring(kNoticeDeletedStart) + L"Docs\\w.txt" + kNoticeDeletedEnd + folder));
}

// FILE_NOTIFY_INFORMATION entries laid out as the system delivers them.

TEST_F(ChangeWatcherTest, BatchPairsNamesAcrossReadsAndTakesALoneNewNameAsCreated) {
    makeFolder(in(L"LoneDir"));
    WatcherState state;
    state.folder = &watchedFolders[0];

    NotificationBuffer first;
    first.add(FILE_ACTION_RENAMED_NEW_NAME, L"LoneDir");  // no old name before it
    first.add(99, L"unknown action");
    first.add(FILE_ACTION_RENAMED_OLD_NAME, L"x.txt");     // its new name comes next read
    handleNotificationBatch(state, first.words.data(), first.bytes());
    NotificationBuffer second;
    second.add(FILE_ACTION_RENAMED_NEW_NAME, L"y.txt");
    second.add(FILE_ACTION_REMOVED, L"cut off by the byte count");
    handleNotificationBatch(state, second.words.data(), second.bytes() - 8);

    EXPECT_EQ(queueRecords(0), (Records{L"cpy*LoneDir\\", L"ren*x.txt*y.txt"}));
}

struct ReadCase {
    const char* name;
    bool succeeded;
    DWORD error;
    ReadOutcome outcome;
};

TEST_F(ChangeWatcherTest, ReadResultsWithoutEntriesQueueNothing) {
    // The watcher's thread posts the sync request to the main window; a
    // window of this thread stands in for it.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    mainWindow = window;
    WatcherState state;
    state.folder = &watchedFolders[0];
    std::wstring overflowLine = std::wstring(kOverflowStart) + source.path + kOverflowEnd;

    ReadCase cases[] = {
        {"buffer overflow reported as an error", false, ERROR_NOTIFY_ENUM_DIR, ReadOverflowed},
        {"successful read of no bytes", true, 0, ReadOverflowed},
        {"failed read", false, ERROR_ACCESS_DENIED, ReadFailed},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        int linesBefore = timesLogged(overflowLine);
        handleNotification(state, FILE_ACTION_RENAMED_OLD_NAME, String(L"old.txt"));
        BYTE garbage[64];
        memset(garbage, 0xAB, sizeof garbage);
        EXPECT_EQ(handleReadResult(state, c.succeeded, c.error, garbage, 0), c.outcome);
        EXPECT_TRUE(queueRecords(0).empty());
        MSG message;
        bool posted = PeekMessageW(&message, window, kPostedSyncRequest, kPostedSyncRequest, PM_REMOVE);
        if (c.outcome == ReadOverflowed) {
            // One line for a burst: the second overflow follows the first at once.
            EXPECT_EQ(timesLogged(overflowLine), linesBefore + (c.succeeded ? 0 : 1));
            EXPECT_TRUE(posted) << "no synchronization was requested";
            // The old name's partner may have been lost: no rename pairs across it.
            EXPECT_TRUE(state.pendingRename.isEmpty());
        } else {
            EXPECT_EQ(timesLogged(overflowLine), linesBefore);
            EXPECT_FALSE(posted);
        }
        state.pendingRename.release();
    }
    // Ten seconds after the last overflow, the next one begins a new burst.
    state.lastOverflowTick -= 10000;
    int linesBefore = timesLogged(overflowLine);
    EXPECT_EQ(handleReadResult(state, false, ERROR_NOTIFY_ENUM_DIR, nullptr, 0), ReadOverflowed);
    EXPECT_EQ(timesLogged(overflowLine), linesBefore + 1);
    mainWindow = nullptr;
    DestroyWindow(window);
}

TEST_F(ChangeWatcherTest, SourceFolderReplacedIsReportedOnceAndWatchedAgain) {
    startWatching();
    std::wstring accessError = std::wstring(kFolderAccessError) + source.path;
    std::wstring resumed = std::wstring(kMonitoringResumedStart) + source.path + kMonitoringResumedEnd;
    // Moved away and at once replaced by another folder of the same name:
    // only the folder's identity tells them apart.
    ASSERT_TRUE(MoveFileW(source.path.c_str(), (outside / L"old-source").c_str()));
    makeFolder(source.path);
    ASSERT_TRUE(waitForLogged(accessError, 15000));
    ASSERT_TRUE(waitForLogged(resumed, 15000));
    watchedFolders[0].queue->clear();
    writeBytes(in(L"back.txt"), "x");
    EXPECT_TRUE(waitFor([&] {
        Records r = queueRecords(0);
        return std::find(r.begin(), r.end(), L"cpy*back.txt") != r.end();
    }, 5000));
    EXPECT_EQ(timesLogged(accessError), 1);
}

TEST_F(ChangeWatcherTest, SourceFolderAwayIsRetriedUntilItIsBack) {
    removeTreeForTests(source.path);
    ASSERT_EQ(startMonitoringAndWait(idlePool), 0);
    WorkerThread* watcher = watchThreadRecord;
    std::wstring accessError = std::wstring(kFolderAccessError) + source.path;
    ASSERT_TRUE(waitForLogged(accessError, 5000));
    makeFolder(source / L"Docs");
    ASSERT_TRUE(waitForLogged(std::wstring(kMonitoringResumedStart) + source.path + kMonitoringResumedEnd, 15000));
    EXPECT_EQ(timesLogged(accessError), 1);
    EXPECT_TRUE(watcher->running);
}
