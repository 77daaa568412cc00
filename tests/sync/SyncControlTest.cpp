// A synchronization run over every source folder: the target roots, the run's
// lines, flags and icons, the start protocol and the shutdown.
#include <gtest/gtest.h>

#include "SyncTestSupport.h"
#include "config/TargetRoot.h"
#include "config/SettingKeys.h"
#include "config/Settings.h"
#include "base/Log.h"
#include "base/UiPosts.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "base/WorkerThread.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"
#include "base/Archive.h"
#include "sync/SyncControl.h"
#include "sync/SyncTexts.h"
#include "text/Text.h"

namespace {

TEST(SyncTargetRoot, TargetFolderBackslashAndTheSuffixWhenNamesAreKept) {
    struct Case {
        const wchar_t* target;
        bool keep;
        const wchar_t* source;
        const wchar_t* root;
    };
    const Case cases[] = {
        {L"D:\\Mirror", true, L"C:\\Data\\Docs", L"D:\\Mirror\\Data\\Docs"},
        {L"D:\\Mirror\\", true, L"C:\\Data\\Docs\\", L"D:\\Mirror\\Data\\Docs\\"},
        {L"D:\\Mirror", false, L"C:\\Data\\Docs", L"D:\\Mirror\\"},
        {L"D:\\Mirror", true, L"C:\\", L"D:\\Mirror\\"},
        {L"D:\\Mirror", true, L"\\\\server\\share\\Data", L"D:\\Mirror\\Data"},
        {L"D:\\Mirror", true, L"\\\\server\\share", L"D:\\Mirror\\"},  // a share root, like a drive root
    };
    for (const Case& c : cases) {
        applyDefaultSettings();
        settings.targetFolder = c.target;
        keepFolderNames = c.keep;
        EXPECT_STREQ(c.root, targetRootOf(c.source).orEmpty()) << narrow(c.source);
    }
    applyDefaultSettings();
    initialiseStateFlags();
}

struct SyncRun : ::testing::Test {
    TempFolder folder{L"syncrun"};
    std::wstring target = folder / L"target";
    std::vector<std::wstring> sources;

    void SetUp() override { makeFolder(target); }
    void configure(int sourceCount) {
        for (int i = 0; i < sourceCount; ++i) {
            sources.push_back(folder / (L"data" + std::to_wstring(i)));
            makeFolder(sources.back());
        }
        configurePipelines(sources, target);
        syncRecord = newWorkerThread(syncThread, nullptr);
    }
    void TearDown() override {
        if (syncRecord) {
            requestExit();
            waitFor([] { return !syncRecord->running; }, 30000);
        }
        logQueue().clear();
        applyDefaultSettings();
        initialiseStateFlags();
    }
    // Enough files for a run to last well past its start.
    static Tree manyFiles() {
        Tree tree;
        for (int i = 0; i < 3000; ++i) {
            tree[L"d" + std::to_wstring(i % 30) + L"\\f" + std::to_wstring(i)] = "x";
        }
        return tree;
    }
    std::wstring rootOf(int i) { return targetRootOf(sources[i].c_str()).orEmpty(); }
};

TEST_F(SyncRun, BringsEverySourceUpToDateUnderItsRootAndEndsInNormalOperation) {
    configure(2);
    keepFolderNames = true;
    writeTree(sources[0], {{L"a.txt", "a"}, {L"sub\\b.txt", "b"}, {L"empty\\", ""}});
    writeTree(sources[1], {{L"c.txt", "c"}});
    writeTree(rootOf(0), {{L"stale.txt", "s"}, {L"staleFolder\\", ""}});
    syncRequested = true;

    EXPECT_EQ(0, syncThread(nullptr));
    EXPECT_EQ(readTree(sources[0]), readTree(rootOf(0)));
    EXPECT_EQ(readTree(sources[1]), readTree(rootOf(1)));
    std::vector<std::wstring> lines = takeLines();
    EXPECT_EQ(kSyncCompleted, lines.back());
    EXPECT_EQ(1, countOf(lines, kDeleteFolderLine + std::wstring(L"0")));  // only data0 has folders
    EXPECT_FALSE(simulation);
    EXPECT_FALSE(syncRequested);
    EXPECT_EQ(IconNormal, shownTrayIconId());
}

TEST_F(SyncRun, WithDeletionsDisabledNothingIsRemoved) {
    configure(1);
    skipDeleteSync = true;
    writeTree(sources[0], {{L"a.txt", "a"}});
    writeTree(target, {{L"stale.txt", "s"}});
    syncRequested = true;
    syncThread(nullptr);
    EXPECT_EQ((Tree{{L"a.txt", "a"}, {L"stale.txt", "s"}}), readTree(target));
    for (const std::wstring& line : takeLines()) {
        EXPECT_EQ(std::wstring::npos, line.find(L"Delete synchronization."));
    }
}

TEST_F(SyncRun, WithoutSourceFoldersOnlyTheCompletionLine) {
    configure(0);
    syncRequested = true;
    syncThread(nullptr);
    EXPECT_EQ(std::vector<std::wstring>{kSyncCompleted}, takeLines());
    EXPECT_EQ(IconNormal, shownTrayIconId());
}

// Every source is handed to both walks after a stop: each writes its abort line.
TEST_F(SyncRun, AfterAStopEverySourceWritesItsAbortLinesAndTheRunCompletes) {
    configure(3);
    for (const std::wstring& source : sources) writeTree(source, {{L"a.txt", "a"}});
    writeTree(target, {{L"stale.txt", "s"}});
    syncRequested = false;
    syncThread(nullptr);
    std::vector<std::wstring> expected(6, kSyncAborted);
    expected.push_back(kSyncCompleted);
    EXPECT_EQ(expected, takeLines());
    EXPECT_EQ((Tree{{L"stale.txt", "s"}}), readTree(target));
    EXPECT_FALSE(simulation);
}

TEST_F(SyncRun, TheStartProtocolRefusesInSimulationAndWhileRunning) {
    configure(1);
    writeTree(sources[0], manyFiles());

    simulation = true;
    EXPECT_FALSE(startSynchronization());
    EXPECT_FALSE(syncRequested);
    EXPECT_FALSE(syncRecord->running);

    simulation = false;
    ASSERT_TRUE(startSynchronization());
    if (syncRecord->running && syncRequested) {  // not yet at its end
        EXPECT_TRUE(simulation);  // the run keeps the monitoring in simulation mode
        EXPECT_FALSE(startSynchronization());
    }
    ASSERT_TRUE(waitFor([] { return !syncRecord->running; }, 60000));
    EXPECT_FALSE(simulation);
    EXPECT_FALSE(syncRequested);
    EXPECT_EQ(readTree(sources[0]), readTree(target));
    EXPECT_TRUE(waitForLogged(kSyncCompleted, 1000));
}

// A request during a run (changes lost in a burst) brings one more run once
// this one has ended, on the same thread, since they may lie in folders it had
// already walked; after the user stopped the run, none follows.
TEST_F(SyncRun, ARequestDuringARunBringsOneMoreRunUnlessTheRunWasStopped) {
    configure(1);
    writeTree(sources[0], manyFiles());

    ASSERT_TRUE(startSynchronization());
    EXPECT_TRUE(requestSynchronization());  // accepted: it follows the run going
    ASSERT_TRUE(waitFor([] { return timesLogged(kSyncCompleted) == 2 && !syncRecord->running; },
                        60000));
    EXPECT_EQ(readTree(sources[0]), readTree(target));
    waitFor([] { return false; }, 300);  // nothing further comes
    EXPECT_EQ(2, timesLogged(kSyncCompleted));

    logQueue().clear();
    removeTreeForTests(target);  // so that this run, too, is still going when asked
    makeFolder(target);
    ASSERT_TRUE(startSynchronization());
    EXPECT_TRUE(requestSynchronization());
    syncRequested = false;  // the user's stop
    ASSERT_TRUE(waitFor([] { return !syncRecord->running; }, 60000));
    waitFor([] { return false; }, 300);
    EXPECT_FALSE(syncRecord->running);
    EXPECT_EQ(1, timesLogged(kSyncCompleted));
}

// However close to the end of a run a request comes (before its end is
// decided, or after it while its thread is still returning), it is accepted
// and brings a run of its own.
TEST_F(SyncRun, ARequestAsARunEndsIsNeverLost) {
    configure(1);
    writeTree(sources[0], {{L"a.txt", "a"}});
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int i = 0; i < 150; ++i) {
        logQueue().clear();
        ASSERT_TRUE(startSynchronization());
        // Somewhere in the run's last moments: from at once to a few milliseconds.
        LARGE_INTEGER start, now;
        QueryPerformanceCounter(&start);
        LONGLONG wait = frequency.QuadPart * (i % 30) / 6000;
        do QueryPerformanceCounter(&now);
        while (now.QuadPart - start.QuadPart < wait);
        EXPECT_TRUE(requestSynchronization()) << i;
        ASSERT_TRUE(waitFor([] { return !syncRecord->running && !recordsHeld(); }, 30000));
        ASSERT_EQ(2, timesLogged(kSyncCompleted)) << "request " << i << " was lost";
    }
}

// A run whose thread cannot be started leaves nothing held and the flags as
// they were (the records would otherwise wait for good); once threads can be
// started again, runs are.
TEST_F(SyncRun, AFailedThreadStartLeavesNothingHeld) {
    configure(1);
    writeTree(sources[0], {{L"a.txt", "a"}});
    size_t reservation = syncRecord->stackReservation;
    syncRecord->stackReservation = ~static_cast<size_t>(0) / 2;  // no system gives a thread this
    EXPECT_FALSE(startSynchronization());
    EXPECT_FALSE(requestSynchronization());
    EXPECT_FALSE(startSourceSynchronization(0));
    EXPECT_FALSE(startVerification());
    EXPECT_FALSE(recordsHeld());
    EXPECT_FALSE(simulation);
    EXPECT_FALSE(syncRequested);
    EXPECT_FALSE(syncRecord->running);

    syncRecord->stackReservation = reservation;
    ASSERT_TRUE(startSynchronization());
    ASSERT_TRUE(waitFor([] { return !syncRecord->running && !recordsHeld(); }, 30000));
    EXPECT_EQ(readTree(sources[0]), readTree(target));
}

// The shutdown waits a bounded time for the run: it must end by itself.
// So must the verification, which copies with the reconciliation of a folder.
TEST_F(SyncRun, ARunEndsByItselfOnceTheShutdownBegins) {
    configure(1);
    Tree tree = manyFiles();
    writeTree(sources[0], tree);
    for (bool verification : {false, true}) {
        SCOPED_TRACE(verification ? "the verification" : "a synchronization");
        removeTreeForTests(target);
        makeFolder(target);
        configurePipelines(sources, target);  // the exit request of the round before undone
        clearStatusText();
        ASSERT_TRUE(verification ? startVerification() : startSynchronization());
        ASSERT_TRUE(waitFor([] { return statusText().length() > 0; }, 30000));
        requestExit();
        ASSERT_TRUE(waitFor([] { return !syncRecord->running; }, kStopWaitMilliseconds));
        EXPECT_EQ(0u, syncRecord->exitCode);  // returned, not terminated
        EXPECT_LT(readTree(target).size(), tree.size());  // stopped early
    }
}

}  // namespace

namespace {

// The quiet-time verification: the synchronization's decisions over every
// source, a line per item mended and one summary; extra target items go only
// when the user asks a synchronization to delete (sync=yes, syncdel off).
TEST_F(SyncRun, TheVerificationMendsAndDeletesOnlyWhereSynchronizationsDelete) {
    struct Case {
        bool syncAtLaunch;
        bool deletionsOff;
        bool extraStays;
    };
    const Case cases[] = {{true, false, false}, {false, false, true}, {true, true, true}};
    configure(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.syncAtLaunch) + std::to_string(c.deletionsOff));
        removeTreeForTests(sources[0]);
        removeTreeForTests(target);
        writeTree(sources[0], {{L"a.txt", "a"}, {L"sub\\b.txt", "b"}, {L"same.txt", "s"}});
        makeFolder(target);
        ASSERT_TRUE(CopyFileW((sources[0] + L"\\same.txt").c_str(), (target + L"\\same.txt").c_str(), FALSE));
        writeTree(target, {{L"extra.txt", "x"}, {L"sub\\b.txt", "stale"}});
        syncAtStart = c.syncAtLaunch;
        skipDeleteSync = c.deletionsOff;
        takeLines();
        syncRequested = true;
        VerificationResult result = verifyAllSources();
        EXPECT_TRUE(result.complete);
        EXPECT_EQ(2u, result.copied);
        EXPECT_EQ(c.extraStays ? 0u : 1u, result.deleted);
        Tree expected = readTree(sources[0]);
        if (c.extraStays) expected[L"extra.txt"] = "x";
        EXPECT_EQ(expected, readTree(target));
        std::vector<std::wstring> lines = takeLines();
        std::wstring summary = std::wstring(kVerificationStart) + L"2" + kVerificationCopied +
                               (c.extraStays ? L"0" : L"1") + kVerificationDeleted;
        EXPECT_EQ(summary, lines.back());
        EXPECT_EQ(c.extraStays ? 3u : 4u, lines.size());  // a line per item, then the summary

        // Nothing to mend: not a line.
        verifyAllSources();
        EXPECT_TRUE(takeLines().empty());
    }
}

// A run of one source folder (its watcher resumed) walks only that folder;
// one that came back empty while its target part is not only copies, and
// says so.
TEST_F(SyncRun, ARunOfOneSourceWalksOnlyItAndDeletesNothingWhenItCameBackEmpty) {
    configure(2);
    keepFolderNames = true;
    writeTree(sources[0], {{L"a.txt", "a"}});
    writeTree(sources[1], {{L"c.txt", "c"}});
    writeTree(rootOf(1), {{L"kept.txt", "k"}});
    ASSERT_TRUE(startSourceSynchronization(1));
    ASSERT_TRUE(waitFor([] { return !syncRecord->running; }, 30000));
    EXPECT_EQ(readTree(sources[1]), readTree(rootOf(1)));
    EXPECT_TRUE(readTree(rootOf(0)).empty());

    removeTreeForTests(sources[1]);
    makeFolder(sources[1]);
    takeLines();
    ASSERT_TRUE(startSourceSynchronization(1));
    ASSERT_TRUE(waitFor([] { return !syncRecord->running; }, 30000));
    EXPECT_EQ((Tree{{L"c.txt", "c"}}), readTree(rootOf(1)));
    std::vector<std::wstring> lines = takeLines();
    EXPECT_EQ(1, countOf(lines, kSourceUnreadable + sources[1] + kSourceEmptyEnd));
    EXPECT_EQ(kSyncCompleted, lines.back());
    EXPECT_FALSE(recordsHeld());
}

}  // namespace

namespace {

// The archive in the target folder is neither compared, nor copied into, nor
// deleted by the verification; what it deletes goes there.
TEST_F(SyncRun, TheVerificationPassesOverTheArchiveAndArchivesWhatItDeletes) {
    configure(1);
    std::wstring archive = target + L"\\Archive";
    makeFolder(archive);
    writeBytes(archive + L"\\older.txt", "kept there");
    setArchive(archive.c_str(), target.c_str(), 0);
    writeTree(sources[0], {{L"a.txt", "a"}});
    writeTree(target, {{L"extra.txt", "x"}});
    syncAtStart = true;
    syncRequested = true;
    VerificationResult result = verifyAllSources();
    setArchive(L"", target.c_str(), 0);
    EXPECT_EQ(1u, result.copied);
    EXPECT_EQ(1u, result.deleted);
    Tree left = readTree(target);
    EXPECT_EQ("a", left[L"a.txt"]);
    EXPECT_EQ(0u, left.count(L"extra.txt"));
    EXPECT_EQ("kept there", left[L"Archive\\older.txt"]);
    bool archived = false;
    for (const auto& item : left) {
        archived = archived || (item.first.find(L"Archive\\") == 0 &&
                                item.first.size() > 9 && item.first.substr(item.first.size() - 9) == L"extra.txt");
    }
    EXPECT_TRUE(archived) << "the deleted file is not in the archive";
}

}  // namespace
