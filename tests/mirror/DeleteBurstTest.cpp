// Live deletions with a deletion limit: a folder's "del" records gather into
// a burst that ends once none has come for two seconds, whatever other
// records come meanwhile (those that meet a deletion wait for it); a small
// burst is deleted as ever, a big one (or one taking more than half of the
// mirrored files of a source that has more than ten) is held whole, a
// deleted tree counting every item in it; with the archive on, what the
// burst deletes is archived.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/Archive.h"
#include "base/BaseTexts.h"
#include "base/HeldDeletions.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "config/Settings.h"
#include "mirror/DeleteBurst.h"
#include "mirror/EventProcessor.h"
#include "mirror/MirrorTexts.h"
#include "mirror/ProcessorPool.h"
#include "monitor/Monitoring.h"
#include "monitor/WatchedFolder.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"
#include "sync/SyncControl.h"

namespace {

struct DeleteBurstTest : ::testing::Test {
    TempFolder source{L"burst-src"};
    TempFolder target{L"burst-tgt"};

    void SetUp() override {
        configurePipelines({source.path}, target.path);
        prepareFolders();
    }
    void TearDown() override {
        discardHeldDeletions();
        setArchive(L"", L"", 0);
        stopPipelines();
        dropBurst(watchedFolders[0]);  // once no processor runs
    }
    void files(const std::wstring& folder, int count) {
        if (!folder.empty()) makeFolder(target / folder);
        for (int i = 0; i < count; ++i) {
            writeBytes(target / ((folder.empty() ? L"" : folder + L"\\") + L"f" + std::to_wstring(i)), "x");
        }
    }
    void deleteRecords(const std::wstring& folder, int count) {
        for (int i = 0; i < count; ++i) {
            appendEvent(watchedFolders[0], String((L"del*" + (folder.empty() ? L"" : folder + L"\\") + L"f" + std::to_wstring(i)).c_str()));
            handleHeadRecord(watchedFolders[0]);
        }
    }
    std::wstring heldLine(uint64_t items) const {
        return kHeldBefore + std::to_wstring(items) + kHeldMiddle + source.path + kHeldAfter;
    }
};

TEST_F(DeleteBurstTest, ABurstOverTheLimitIsHeldWhole) {
    setDeleteLimit(3);
    files(L"", 5);
    deleteRecords(L"", 5);
    EXPECT_TRUE(fileExists(target / L"f0"));  // nothing yet: the burst goes on
    finishBurst(watchedFolders[0]);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(fileExists(target / (L"f" + std::to_wstring(i))));
    EXPECT_EQ(5u, heldItemCount());
    EXPECT_TRUE(wasLogged(heldLine(5)));
    EXPECT_TRUE(deletionsWaiting);
    EXPECT_EQ(5u, applyHeldDeletions().deleted);
    EXPECT_FALSE(fileExists(target / L"f0"));
}

TEST_F(DeleteBurstTest, ABurstUpToTheLimitIsDeletedAsEver) {
    setDeleteLimit(3);
    files(L"", 3);
    deleteRecords(L"", 3);
    finishBurst(watchedFolders[0]);
    for (int i = 0; i < 3; ++i) {
        std::wstring item = target / (L"f" + std::to_wstring(i));
        EXPECT_FALSE(fileExists(item));
        EXPECT_TRUE(wasLogged(kFileStart + item + kFileDeletedEnd));
    }
    EXPECT_EQ(0u, heldItemCount());
}

// The shape of an rm -rf: a record per file, then one for the folder. Held
// as the folder alone, with every item in it counted.
TEST_F(DeleteBurstTest, ADeletedTreeIsHeldAsItsFolder) {
    setDeleteLimit(10);
    files(L"Docs", 8);
    files(L"Docs\\Sub", 4);
    deleteRecords(L"Docs", 8);
    deleteRecords(L"Docs\\Sub", 4);
    appendEvent(watchedFolders[0], String(L"del*Docs\\Sub"));
    handleHeadRecord(watchedFolders[0]);
    appendEvent(watchedFolders[0], String(L"del*Docs"));
    handleHeadRecord(watchedFolders[0]);
    finishBurst(watchedFolders[0]);
    EXPECT_EQ(14u, heldItemCount());  // Docs, Sub and twelve files
    EXPECT_TRUE(wasLogged(heldLine(14)));
    EXPECT_TRUE(fileExists(target / L"Docs\\Sub\\f3"));
}

// A folder moved out of the source comes as one record: every item in it counts.
TEST_F(DeleteBurstTest, OneRecordForABigFolderCountsItsItems) {
    setDeleteLimit(10);
    files(L"Moved", 12);
    appendEvent(watchedFolders[0], String(L"del*Moved"));
    handleHeadRecord(watchedFolders[0]);
    finishBurst(watchedFolders[0]);
    EXPECT_EQ(13u, heldItemCount());
}

struct HalfCase {
    int mirrored;
    int removed;
    bool held;
};

// The half rule counts once the source has more than ten mirrored files,
// whatever the number of deletions.
TEST_F(DeleteBurstTest, TheHalfRuleCountsAboveTenMirroredFiles) {
    const HalfCase cases[] = {{10, 10, false}, {11, 6, true}, {11, 5, false}, {12, 10, true}, {12, 6, false}};
    setDeleteLimit(1000);
    for (const HalfCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.removed) + " of " + std::to_string(c.mirrored));
        removeTreeForTests(target.path);
        makeFolder(target.path);
        files(L"", c.mirrored);
        deleteRecords(L"", c.removed);
        finishBurst(watchedFolders[0]);
        EXPECT_EQ(c.held ? static_cast<uint64_t>(c.removed) : 0u, heldItemCount());
        EXPECT_EQ(c.held, fileExists(target / L"f0"));
        discardHeldDeletions();
    }
}

TEST_F(DeleteBurstTest, MoreThanHalfOfTheMirroredFilesIsHeld) {
    setDeleteLimit(1000);
    files(L"", 30);
    deleteRecords(L"", 16);
    finishBurst(watchedFolders[0]);
    EXPECT_EQ(16u, heldItemCount());
    discardHeldDeletions();
    deleteRecords(L"", 14);
    finishBurst(watchedFolders[0]);
    EXPECT_EQ(0u, heldItemCount());
    EXPECT_FALSE(fileExists(target / L"f13"));
}

// The mixed burst: with a limit of 10 and a copy of another file
// after every 5 deletions, the copies go on and the 60 deletions come as one
// burst, held whole (each copy used to end the burst, so that the deletions
// went in slices under the limit).
TEST_F(DeleteBurstTest, OtherRecordsGoOnWhileTheBurstGathersEveryDeletion) {
    setDeleteLimit(10);
    files(L"", 60);
    writeBytes(target / L"log.txt", "old");
    std::string log;
    for (int i = 0; i < 60; ++i) {
        appendEvent(watchedFolders[0], String((L"del*f" + std::to_wstring(i)).c_str()));
        if (i % 5 == 4) {
            log += "line " + std::to_string(i) + "\n";
            writeBytes(source / L"log.txt", log);
            appendEvent(watchedFolders[0], String(L"cpy*log.txt"));
        }
    }
    startProcessorPool(processorPoolThread);
    EXPECT_TRUE(waitForLogged(heldLine(60), 20000));
    EXPECT_EQ(60u, heldItemCount());
    for (int i = 0; i < 60; ++i) EXPECT_TRUE(fileExists(target / (L"f" + std::to_wstring(i)))) << i;
    EXPECT_EQ(log, readBytes(target / L"log.txt"));
}

// A record that meets a deletion of the burst (the same item, a folder
// above it or an item below it) waits until the burst has ended, then goes
// in its order: the target ends as the source, and the deletion's line
// comes before the record's. Each case: the deletions are taken first (the
// queue runs empty), then the source changes again and its records come,
// all through the pool's own loop.
struct OrderCase {
    const char* name;
    Tree targetBefore;                  // as mirrored before the deletions
    std::vector<std::wstring> deletes;  // the relative paths deleted (gone from the source)
    Tree sourceAfter;                   // the source once made again
    std::vector<std::wstring> records;  // the records of that
    std::wstring deletedFirst;          // relative: its deleted line comes before ...
    std::wstring thenLine;              // ... this line (the target's path in {t}, the source's in {s})
};

std::wstring expanded(std::wstring text, const std::wstring& sourceRoot, const std::wstring& targetRoot) {
    for (const auto& mark : {std::make_pair(std::wstring(L"{s}"), sourceRoot), std::make_pair(std::wstring(L"{t}"), targetRoot)}) {
        for (size_t at = text.find(mark.first); at != std::wstring::npos; at = text.find(mark.first)) {
            text.replace(at, mark.first.size(), mark.second);
        }
    }
    return text;
}

int positionOf(const std::vector<std::wstring>& lines, const std::wstring& text) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == text) return static_cast<int>(i);
    }
    return -1;
}

TEST_F(DeleteBurstTest, ARecordThatMeetsAPendingDeletionWaitsForIt) {
    const OrderCase cases[] = {
        {"a file deleted and written anew (an editor's save)",
         {{L"a.txt", "old"}}, {L"a.txt"}, {{L"a.txt", "new"}}, {L"cpy*a.txt"},
         L"a.txt", std::wstring(kFileStart) + L"{s}\\a.txt" + kCopiedEnd},
        {"a folder deleted and made again with a file in it",
         {{L"X\\", ""}, {L"X\\old1.txt", "1"}, {L"X\\old2.txt", "2"}}, {L"X\\old1.txt", L"X\\old2.txt", L"X"},
         {{L"X\\", ""}, {L"X\\a.txt", "a"}}, {L"cpy*X\\", L"cpy*X\\a.txt"},
         L"X", std::wstring(kFileStart) + L"{s}\\X\\" + kCopiedEnd},
        {"a file renamed onto a deleted name",
         {{L"a.txt", "a"}, {L"b.txt", "old b"}}, {L"b.txt"}, {{L"b.txt", "a"}}, {L"ren*a.txt*b.txt"},
         L"b.txt", std::wstring(kFileStart) + L"{t}\\a.txt" + kRenamedTo + L"{t}\\b.txt"},
        {"a file copied into a subfolder of a deleted folder made again",
         {{L"D\\", ""}, {L"D\\E\\", ""}, {L"D\\E\\x.txt", "x"}}, {L"D"},
         {{L"D\\", ""}, {L"D\\E\\", ""}, {L"D\\E\\y.txt", "y"}}, {L"cpy*D\\E\\y.txt"},
         L"D", std::wstring(kFileStart) + L"{s}\\D\\E\\y.txt" + kCopiedEnd},
    };
    setDeleteLimit(100);
    startProcessorPool(processorPoolThread);
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        removeTreeForTests(source.path);
        removeTreeForTests(target.path);
        makeFolder(source.path);
        makeFolder(target.path);
        writeTree(target.path, c.targetBefore);
        writeBytes(target / L"pad.txt", "p");  // deleted after them: once it is taken, they are
        for (const std::wstring& deleted : c.deletes) {
            appendEvent(watchedFolders[0], String((L"del*" + deleted).c_str()));
        }
        appendEvent(watchedFolders[0], String(L"del*pad.txt"));
        ASSERT_TRUE(waitFor([] { return watchedFolders[0].queue->count() == 0; }, 10000));
        writeTree(source.path, c.sourceAfter);
        for (const std::wstring& record : c.records) appendEvent(watchedFolders[0], String(record.c_str()));
        EXPECT_TRUE(waitFor([&] { return readTree(target.path) == c.sourceAfter; }, 20000));
        EXPECT_EQ(c.sourceAfter, readTree(target.path));
        std::vector<std::wstring> lines = loggedTexts();
        int deleted = positionOf(lines, kFileStart + (target / c.deletedFirst) + kFileDeletedEnd);
        int then = positionOf(lines, expanded(c.thenLine, source.path, target.path));
        EXPECT_GE(deleted, 0);
        EXPECT_GT(then, deleted);
        EXPECT_EQ(0u, heldItemCount());
        logQueue().clear();
    }
}

// A folder's own change reported once the folder is gone (Windows does so
// in the middle of the deletions of its files) is a copy of nothing: it
// holds back none of the deletions that follow it, and the burst stays one.
TEST_F(DeleteBurstTest, ACopyOfAnItemTheSourceNoLongerHasDoesNotCutTheBurst) {
    setDeleteLimit(6);
    files(L"X", 8);
    for (int i = 0; i < 8; ++i) {
        appendEvent(watchedFolders[0], String((L"del*X\\f" + std::to_wstring(i)).c_str()));
        if (i == 3) appendEvent(watchedFolders[0], String(L"cpy*X"));
    }
    appendEvent(watchedFolders[0], String(L"del*X"));
    startProcessorPool(processorPoolThread);
    EXPECT_TRUE(waitForLogged(heldLine(9), 20000));
    EXPECT_EQ(9u, heldItemCount());
    EXPECT_TRUE(fileExists(target / L"X\\f0"));
}

// Held, the burst lets what waited go on all the same: the folder made again
// gets its new file at once, and applying the held deletion afterwards
// removes what the source no longer has below it, keeping the new file.
TEST_F(DeleteBurstTest, AFolderMadeAgainWhileItsDeletionIsHeldEndsAsTheSourceOnceApplied) {
    setDeleteLimit(2);
    writeTree(target.path, {{L"X\\", ""}, {L"X\\old1.txt", "1"}, {L"X\\old2.txt", "2"}, {L"X\\Sub\\old3.txt", "3"}});
    appendEvent(watchedFolders[0], String(L"del*X"));
    appendEvent(watchedFolders[0], String(L"del*pad.txt"));
    startProcessorPool(processorPoolThread);
    ASSERT_TRUE(waitFor([] { return watchedFolders[0].queue->count() == 0; }, 10000));
    Tree again = {{L"X\\", ""}, {L"X\\a.txt", "a"}};
    writeTree(source.path, again);
    appendEvent(watchedFolders[0], String(L"cpy*X\\"));
    appendEvent(watchedFolders[0], String(L"cpy*X\\a.txt"));
    ASSERT_TRUE(waitForLogged(heldLine(5), 20000));
    EXPECT_TRUE(waitFor([&] { return fileExists(target / L"X\\a.txt"); }, 20000));
    EXPECT_TRUE(fileExists(target / L"X\\old1.txt"));
    HeldOutcome outcome = applyHeldDeletions();
    EXPECT_EQ(again, readTree(target.path));
    EXPECT_EQ(4u, outcome.deleted);  // old1, old2, Sub and old3
    EXPECT_EQ(1u, outcome.kept);     // X itself
}

// A deletion still queued belongs to the burst however long it waited there
// (behind a slow copy, say): the burst goes on until it has been taken.
TEST_F(DeleteBurstTest, ADeletionStillQueuedKeepsTheBurstGoing) {
    setDeleteLimit(100);
    files(L"", 2);
    deleteRecords(L"", 1);
    ASSERT_TRUE(burstPending(watchedFolders[0]));
    watchedFolders[0].mirror.burst.lastAdded = GetTickCount() - 3000;  // long quiet
    writeBytes(source / L"other.txt", "o");
    appendEvent(watchedFolders[0], String(L"cpy*other.txt"));
    EXPECT_EQ(0u, burstQuietLeft(watchedFolders[0]));
    appendEvent(watchedFolders[0], String(L"del*f1"));
    EXPECT_NE(0u, burstQuietLeft(watchedFolders[0]));
    handleHeadRecord(watchedFolders[0]);  // the copy: the deletion is still queued
    EXPECT_NE(0u, burstQuietLeft(watchedFolders[0]));
    handleHeadRecord(watchedFolders[0]);  // the deletion joins the burst
    watchedFolders[0].mirror.burst.lastAdded = GetTickCount() - 3000;
    EXPECT_EQ(0u, burstQuietLeft(watchedFolders[0]));
    finishBurst(watchedFolders[0]);
    EXPECT_FALSE(fileExists(target / L"f0"));
    EXPECT_FALSE(fileExists(target / L"f1"));
}

// While held deletions are applied the records wait, as during a run (the
// apply would meet them, or they it, in the same items), and go on once it
// has ended. The apply here waits until the test lets it go.
HANDLE releaseApply = nullptr;
int applyWhenReleased(void* parameter) {
    WaitForSingleObject(releaseApply, 30000);
    return applyHeldThread(parameter);
}

TEST_F(DeleteBurstTest, RecordsWaitWhileHeldDeletionsAreApplied) {
    setDeleteLimit(1);
    files(L"", 2);
    holdDeletions({HeldDeletion{String((target / L"f0").c_str()), String((source / L"f0").c_str()), 1},
                   HeldDeletion{String((target / L"f1").c_str()), String((source / L"f1").c_str()), 1}},
                  String(source.path.c_str()));
    releaseApply = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WorkerThread* apply = newWorkerThread(applyWhenReleased, nullptr);
    ASSERT_EQ(ApplyStarted, startApplyingHeldDeletions(apply));
    writeBytes(source / L"new.txt", "n");
    appendEvent(watchedFolders[0], String(L"cpy*new.txt"));
    appendEvent(watchedFolders[0], String(L"cpy*new.txt"));  // two: no settle
    DWORD wakeIn = INFINITE;
    EXPECT_FALSE(processorStep(watchedFolders[0], wakeIn));
    EXPECT_EQ(2u, watchedFolders[0].queue->count());
    EXPECT_FALSE(fileExists(target / L"new.txt"));

    SetEvent(releaseApply);
    ASSERT_TRUE(waitFor([&] { return !applyingHeldDeletions() && !apply->running; }, 20000));
    EXPECT_FALSE(fileExists(target / L"f0"));
    EXPECT_TRUE(waitFor([&] {
        DWORD wake = INFINITE;
        processorStep(watchedFolders[0], wake);
        return fileExists(target / L"new.txt");
    }, 10000));
    CloseHandle(releaseApply);
}

// The processor's own loop ends a burst after two quiet seconds.
TEST_F(DeleteBurstTest, TheLoopEndsABurstAfterTwoQuietSeconds) {
    setDeleteLimit(100);
    writeBytes(target / L"a.txt", "a");
    appendEvent(watchedFolders[0], String(L"del*a.txt"));
    DWORD start = GetTickCount();
    startProcessorPool(processorPoolThread);
    waitFor([&] { return !fileExists(target / L"a.txt"); }, 10000);
    EXPECT_FALSE(fileExists(target / L"a.txt"));
    EXPECT_GE(GetTickCount() - start, 2000u);
}

// Simulation mode changes nothing: a pending burst is forgotten.
TEST_F(DeleteBurstTest, SimulationForgetsAPendingBurst) {
    setDeleteLimit(100);
    writeBytes(target / L"a.txt", "a");
    appendEvent(watchedFolders[0], String(L"del*a.txt"));
    handleHeadRecord(watchedFolders[0]);
    simulation = true;
    DWORD start = GetTickCount();
    // The step the pool thread takes, on this thread, so that the burst can
    // be looked at between two steps.
    while (burstPending(watchedFolders[0]) && GetTickCount() - start < 5000) {
        DWORD wakeIn = INFINITE;
        if (!processorStep(watchedFolders[0], wakeIn)) Sleep(wakeIn < 100 ? wakeIn : 100);
    }
    EXPECT_FALSE(burstPending(watchedFolders[0]));
    EXPECT_TRUE(fileExists(target / L"a.txt"));
}

TEST_F(DeleteBurstTest, WhatABurstDeletesIsArchived) {
    std::wstring archive = target.path + L"-archive";
    makeFolder(archive);
    setArchive(archive.c_str(), target.path.c_str(), 30);
    setDeleteLimit(100);
    files(L"Docs", 3);
    deleteRecords(L"Docs", 3);
    appendEvent(watchedFolders[0], String(L"del*Docs"));
    handleHeadRecord(watchedFolders[0]);
    finishBurst(watchedFolders[0]);
    EXPECT_FALSE(folderExists(target / L"Docs"));
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::wstring day = archive + L"\\" + dayFolderName(now).orEmpty();
    for (int i = 0; i < 3; ++i) EXPECT_EQ("x", readBytes(day + L"\\Docs\\f" + std::to_wstring(i)));
    EXPECT_FALSE(folderExists(day + L"\\Docs (2)"));  // the emptied folder joined its files
    removeTreeForTests(archive);
}

}  // namespace
