// Live deletions with a deletion limit: a folder's "del" records gather into
// a burst that ends after two quiet seconds or before a record of another kind;
// a small burst is deleted as ever, a big one (or one taking more than half
// of the mirrored files) is held whole, a deleted tree counting every item in
// it; with the archive on, what the burst deletes is archived.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Archive.h"
#include "base/BaseTexts.h"
#include "base/HeldDeletions.h"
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

// A copy never overtakes a deletion that came before it: the burst ends first.
TEST_F(DeleteBurstTest, ARecordOfAnotherKindEndsTheBurstFirst) {
    setDeleteLimit(100);
    writeBytes(target / L"a.txt", "old");
    appendEvent(watchedFolders[0], String(L"del*a.txt"));
    handleHeadRecord(watchedFolders[0]);
    writeBytes(source / L"a.txt", "new");
    appendEvent(watchedFolders[0], String(L"cpy*a.txt"));
    handleHeadRecord(watchedFolders[0]);
    EXPECT_EQ("new", readBytes(target / L"a.txt"));
    EXPECT_FALSE(burstPending(watchedFolders[0]));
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
