// Records are hints: whatever order and shape the changes arrive in, the
// processor leaves the target equal to the source (names, content, last-write
// times). The notification shapes of Windows fed to the watcher's batch
// handler, records whose change could not be applied as it came (carried out
// by a real processor thread, reconciliations included), and sources merged
// into one target folder.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/TargetGuard.h"
#include "config/Settings.h"
#include "mirror/EventProcessor.h"
#include "mirror/MirrorTexts.h"
#include "mirror/MirrorWatch.h"
#include "mirror/ProcessorPool.h"
#include "mirror/TargetHold.h"
#include "config/ConfigTexts.h"
#include "monitor/ChangeWatcher.h"
#include "monitor/Monitoring.h"
#include "monitor/WatchedFolder.h"
#include "support/PipelineSupport.h"
#include "sync/SyncControl.h"
#include "text/Text.h"
#include "support/TestSupport.h"

namespace {

// Every file (content and last-write time) and folder below `root`.
void readBelow(const std::wstring& root, const std::wstring& relative,
               std::map<std::wstring, std::string>& items) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((L"\\\\?\\" + root + L"\\" + relative + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            items[relative + name + L"\\"] = "";
            readBelow(root, relative + name + L"\\", items);
        } else {
            std::wstring path = root + L"\\" + relative + name;
            items[relative + name] = readBytes(path) + " @" + std::to_string(lastWriteTime(path));
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

// "" when the target holds exactly what the sources hold, else the differences.
std::string differences(const std::vector<std::wstring>& sources, const std::wstring& target) {
    std::map<std::wstring, std::string> expected, found;
    for (const std::wstring& source : sources) readBelow(source, L"", expected);
    readBelow(target, L"", found);
    std::string text;
    for (const auto& item : expected) {
        auto there = found.find(item.first);
        if (there == found.end()) text += "missing " + narrow(item.first) + "\n";
        else if (there->second != item.second) text += "differs " + narrow(item.first) + "\n";
    }
    for (const auto& item : found) {
        if (!expected.count(item.first)) text += "extra " + narrow(item.first) + "\n";
    }
    return text;
}

struct Convergence : ::testing::Test {
    TempFolder source{L"conv-src"};
    TempFolder second{L"conv-src2"};
    TempFolder target{L"conv-tgt"};
    std::vector<WorkerThread*> workers;

    void SetUp() override {
        configurePipelines({source.path}, target.path);
        prepareFolders();
    }
    void TearDown() override { stopPipelines(workers); }

    std::wstring src(const std::wstring& relative) { return source / relative; }
    std::wstring tgt(const std::wstring& relative) { return target / relative; }
    void queue(const std::wstring& record) { appendEvent(watchedFolders[0], String(record.c_str())); }
    void drain() {
        while (watchedFolders[0].queue->count() != 0) handleHeadRecord(watchedFolders[0]);
    }
    // The real processor pool carries out what is queued; true once the
    // queue is empty, nothing is in hand and no reconciliation waits.
    bool processedByThread() {
        if (!processorPool[0]) startProcessorPool(processorPoolThread);
        return waitFor([] {
            return watchedFolders[0].queue->count() == 0 && !working && !reconciliationsPending(watchedFolders[0]);
        }, 20000);
    }
    WatcherState watcher(bool wine) {
        WatcherState state;
        state.folder = &watchedFolders[0];
        state.wineNotifications = wine;
        return state;
    }
};

struct ShapeCase {
    const char* name;
    bool wine;  // the watcher's Wine ways on (lists a folder that arrives)
    std::vector<std::pair<DWORD, std::wstring>> entries;
};

// On Windows a folder moved between two watched folders is one removal and
// one addition, a folder moved in from outside one addition: the processor
// copies such a folder whole, and under Wine, where the watcher also queues
// what it finds inside, nothing is copied twice.
TEST_F(Convergence, FoldersThatArriveWithContentAreCopiedWholeOnceOnEveryPlatform) {
    const ShapeCase cases[] = {
        {"Windows: moved between folders", false, {{FILE_ACTION_REMOVED, L"A\\Sub"}, {FILE_ACTION_ADDED, L"B\\Sub"}}},
        {"Windows: moved in from outside", false, {{FILE_ACTION_ADDED, L"In"}}},
        {"Wine: moved in from outside", true, {{FILE_ACTION_ADDED, L"In"}}},
    };
    EXPECT_TRUE(runningUnderWine());  // asked of the platform, not decided once for the process
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        removeTreeForTests(source.path);
        removeTreeForTests(target.path);
        makeFolder(source.path);
        makeFolder(target.path);
        logQueue().clear();
        // The source after the move; the target as it was before it.
        makeFolder(src(L"A"));
        makeFolder(src(L"B\\Sub\\deep"));
        writeBytes(src(L"B\\Sub\\f.txt"), "f");
        writeBytes(src(L"B\\Sub\\deep\\g.txt"), "g");
        makeFolder(src(L"In\\inner"));
        writeBytes(src(L"In\\i.txt"), "i");
        writeBytes(src(L"In\\inner\\j.txt"), "j");
        // The target as the mirror was before the move.
        bool movedIn = c.entries.size() == 1;
        const wchar_t* files[] = {L"B\\Sub\\f.txt", L"B\\Sub\\deep\\g.txt", L"In\\i.txt", L"In\\inner\\j.txt"};
        for (const wchar_t* file : files) {
            std::wstring was = file;
            bool inMovedFolder = movedIn ? was.compare(0, 3, L"In\\") == 0 : was.compare(0, 6, L"B\\Sub\\") == 0;
            if (inMovedFolder && movedIn) continue;  // not in the target at all
            if (inMovedFolder) was.replace(0, 1, L"A");
            makeFolder(tgt(was.substr(0, was.rfind(L'\\'))));
            ASSERT_TRUE(CopyFileW(src(file).c_str(), tgt(was).c_str(), FALSE));
        }
        makeFolder(tgt(L"A"));
        makeFolder(tgt(L"B"));

        WatcherState state = watcher(c.wine);
        NotificationBuffer buffer;
        for (const auto& entry : c.entries) buffer.add(entry.first, entry.second);
        handleNotificationBatch(state, buffer.words.data(), buffer.bytes());
        drain();

        EXPECT_EQ("", differences({source.path}, target.path));
        for (const wchar_t* file : {L"B\\Sub\\f.txt", L"B\\Sub\\deep\\g.txt", L"In\\i.txt", L"In\\inner\\j.txt"}) {
            EXPECT_LE(timesLogged(std::wstring(kFileStart) + src(file) + kCopiedEnd), 1) << narrow(file);
        }
    }
}

struct RecordCase {
    const char* name;
    std::function<void(Convergence&)> before;  // source and target before the records
    std::vector<std::wstring> records;
};

// Records that name a change the target cannot take as it came; each ends
// with the target equal to the source, three times over.
TEST_F(Convergence, RecordsWhoseChangeCannotBeTakenAsItCameStillLeaveTheTargetEqual) {
    const RecordCase cases[] = {
        {"changed, then renamed before its copy",
         [](Convergence& t) {
             writeBytes(t.tgt(L"a.txt"), "old");
             writeBytes(t.src(L"b.txt"), "new content");
         },
         {L"cpy*a.txt", L"ren*a.txt*b.txt"}},
        {"a temporary file renamed over the original",
         [](Convergence& t) {
             writeBytes(t.tgt(L"doc.txt"), "before");
             writeBytes(t.tgt(L"doc.txt.tmp"), "half-written");
             writeBytes(t.src(L"doc.txt"), "saved");
         },
         {L"ren*doc.txt.tmp*doc.txt"}},
        {"moved into a folder the target does not have",
         [](Convergence& t) {
             writeBytes(t.tgt(L"m.txt"), "m");
             makeFolder(t.src(L"New"));
             writeBytes(t.src(L"New\\m.txt"), "m");
             CopyFileW(t.src(L"New\\m.txt").c_str(), t.tgt(L"m.txt").c_str(), FALSE);
         },
         {L"ren*m.txt*New\\m.txt"}},
        {"deleted and made again before its record",
         [](Convergence& t) {
             writeBytes(t.tgt(L"again.txt"), "old");
             writeBytes(t.src(L"again.txt"), "made again");
         },
         {L"del*again.txt"}},
        {"a folder renamed with a change inside it unseen",
         [](Convergence& t) {
             makeFolder(t.tgt(L"Old\\in"));
             writeBytes(t.tgt(L"Old\\in\\x.txt"), "before");
             writeBytes(t.tgt(L"Old\\gone.txt"), "gone");
             makeFolder(t.src(L"Renamed\\in"));
             writeBytes(t.src(L"Renamed\\in\\x.txt"), "written after the rename");
             writeBytes(t.src(L"Renamed\\added.txt"), "added");
         },
         {L"ren*Old*Renamed"}},
        {"a new letter case",
         [](Convergence& t) {
             writeBytes(t.src(L"README.txt"), "r");
             CopyFileW(t.src(L"README.txt").c_str(), t.tgt(L"Readme.txt").c_str(), FALSE);
             makeFolder(t.src(L"DOCS"));
             makeFolder(t.tgt(L"Docs"));
         },
         {L"ren*Readme.txt*README.txt", L"ren*Docs*DOCS"}},
        {"copied after it was renamed away, the new name never reported",
         [](Convergence& t) { writeBytes(t.src(L"renamed.txt"), "r"); },
         {L"cpy*original.txt"}},
    };
    for (const RecordCase& c : cases) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            removeTreeForTests(source.path);
            removeTreeForTests(target.path);
            makeFolder(source.path);
            makeFolder(target.path);
            c.before(*this);
            for (const std::wstring& record : c.records) queue(record);
            ASSERT_TRUE(processedByThread());
            EXPECT_EQ("", differences({source.path}, target.path));
        }
    }
}

// Merged sources: a folder deleted in one source goes from the target with
// its files, but the files another source keeps there stay.
TEST_F(Convergence, ADeleteInOneOfMergedSourcesKeepsWhatTheOthersMapThere) {
    configurePipelines({source.path, second.path}, target.path);
    stopPipelines();
    configurePipelines({source.path, second.path}, target.path);
    prepareFolders();
    makeFolder(second / L"shared\\deep");
    writeBytes(second / L"shared\\theirs.txt", "theirs");
    writeBytes(second / L"shared\\deep\\t.txt", "t");
    makeFolder(tgt(L"shared\\deep"));
    for (const wchar_t* file : {L"shared\\theirs.txt", L"shared\\deep\\t.txt"}) {
        ASSERT_TRUE(CopyFileW((second / file).c_str(), tgt(file).c_str(), FALSE));
    }
    writeBytes(tgt(L"shared\\ours.txt"), "ours");
    writeBytes(tgt(L"shared\\deep\\o.txt"), "o");
    writeBytes(tgt(L"mine.txt"), "mine");
    queue(L"del*shared");
    queue(L"del*mine.txt");
    drain();
    EXPECT_EQ("", differences({source.path, second.path}, target.path));
    EXPECT_TRUE(wasLogged(std::wstring(kFileStart) + tgt(L"shared\\ours.txt") + kFileDeletedEnd));
}

// During a synchronization the processors hold their records instead of
// dropping them, and apply them once the run has written its completion line.
// The run deletes nothing (syncdel=yes), so that the rename it leaves undone
// is the record's to carry out.
TEST_F(Convergence, RecordsArrivingDuringARunAreHeldAndAppliedAfterIt) {
    skipDeleteSync = true;
    makeFolder(src(L"bulk"));
    for (int i = 0; i < 1500; ++i) writeBytes(src(L"bulk\\f" + std::to_wstring(i)), "work for the run");
    writeBytes(tgt(L"x.txt"), "x");
    writeBytes(src(L"y.txt"), "y");
    ASSERT_TRUE(processedByThread());  // the processor runs, idle
    syncRecord = newWorkerThread(syncThread, nullptr);
    workers.push_back(syncRecord);
    ASSERT_TRUE(startSynchronization());
    queue(L"ren*x.txt*y.txt");
    int heldLooks = 0;
    while (syncRecord->running && recordsHeld()) {
        EXPECT_EQ(std::vector<std::wstring>{L"ren*x.txt*y.txt"}, queueRecords(0));
        ++heldLooks;
        Sleep(20);
    }
    EXPECT_GT(heldLooks, 0) << "the run ended before the record could be looked at";
    ASSERT_TRUE(processedByThread());
    EXPECT_EQ("", differences({source.path}, target.path));
    std::vector<std::wstring> lines = loggedTexts();
    std::wstring renamed = std::wstring(kFileStart) + tgt(L"x.txt") + kRenamedTo + tgt(L"y.txt");
    auto completed = std::find(lines.begin(), lines.end(), std::wstring(kSyncCompleted));
    auto applied = std::find(lines.begin(), lines.end(), renamed);
    EXPECT_TRUE(completed < applied && applied != lines.end());
    syncRecord = nullptr;
}

// The mirror's watch: a target folder deleted while its parent is there is
// made again at once, with the start-up's lines; one whose parent is gone too
// (a drive unplugged) holds the records until it is back. Either way a run
// starts by itself once it is there, and the records wait for it.
TEST_F(Convergence, TheWatchMakesAGoneTargetAgainAndStartsTheRunTheRecordsWaitFor) {
    syncRecord = newWorkerThread(syncThread, nullptr);
    workers.push_back(syncRecord);
    writeBytes(src(L"a.txt"), "a");
    auto runStartedAndEnded = [] {
        return waitFor([] { return !targetHeld() && !syncRecord->running && !recordsHeld(); }, 20000);
    };

    removeTreeForTests(target.path);
    mirrorWatchStep();
    EXPECT_TRUE(targetHeld());
    EXPECT_FALSE(folderExists(target.path)) << "made again only at the next look";
    mirrorWatchStep();
    EXPECT_TRUE(folderExists(target.path));
    EXPECT_TRUE(wasLogged(kTargetFolderMissing));
    EXPECT_TRUE(wasLogged(kTargetMissingCreating));
    EXPECT_TRUE(wasLogged(kTargetCreated));
    ASSERT_TRUE(runStartedAndEnded());
    EXPECT_EQ("", differences({source.path}, target.path));

    // Unplugged: the parent is gone too.
    std::wstring drive = target / L"usb";
    makeFolder(drive + L"\\dst");
    settings.targetFolder = String((drive + L"\\dst").c_str());
    protectTargetFolder(settings.targetFolder.orEmpty());
    ASSERT_TRUE(MoveFileW(drive.c_str(), (drive + L"-away").c_str()));
    mirrorWatchStep();
    EXPECT_TRUE(targetHeld());
    EXPECT_FALSE(folderExists(drive)) << "nothing outside the target is made";
    mirrorWatchStep();
    EXPECT_TRUE(targetHeld());
    ASSERT_TRUE(MoveFileW((drive + L"-away").c_str(), drive.c_str()));
    mirrorWatchStep();
    ASSERT_TRUE(runStartedAndEnded());
    EXPECT_EQ("", differences({source.path}, drive + L"\\dst"));
    syncRecord = nullptr;
}

}  // namespace
