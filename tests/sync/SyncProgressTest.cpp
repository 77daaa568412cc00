// The progress record of a run: its counts and its posts to the UI thread,
// which come at once at a run's and a folder's beginning and at its end, and
// otherwise at most once every quarter of a second.
#include <gtest/gtest.h>

#include "base/UiPosts.h"
#include "sync/SyncProgress.h"

namespace {

TEST(SyncProgressRecord, CountsAreKeptAndTheWindowIsToldAFewTimesASecondAtMost) {
    HWND window = CreateWindowExW(0, L"STATIC", L"progress test", 0, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    HWND previous = mainWindow;
    mainWindow = window;
    int posts = 0;
    // The UI thread's part: it takes each post as it comes.
    auto take = [&] {
        MSG message;
        while (PeekMessageW(&message, window, kPostedSyncProgress, kPostedSyncProgress, PM_REMOVE)) {
            ++posts;
            takeSyncProgressPost();
        }
    };
    beginSyncProgress();
    take();
    EXPECT_EQ(1, posts);  // at once
    syncProgressFolder(String(L"C:\\Data"));
    take();
    EXPECT_EQ(2, posts);

    DWORD start = GetTickCount();
    for (int i = 0; i < 300000; ++i) {
        countChecked();
        if (i % 10 == 0) countCopied(false);
        if (i % 100 == 0) countCopied(true);
        if (i % 1000 == 0) countDeleted();
        take();
    }
    DWORD elapsed = GetTickCount() - start;
    int counted = posts - 2;
    EXPECT_LE(counted, static_cast<int>(elapsed / kProgressPostMilliseconds) + 1) << elapsed << " ms";

    SyncProgress during = syncProgress();
    EXPECT_TRUE(during.started);
    EXPECT_TRUE(during.running);
    EXPECT_STREQ(L"C:\\Data", during.folder.orEmpty());
    EXPECT_EQ(300000u, during.checked);
    EXPECT_EQ(30000u, during.copied);
    EXPECT_EQ(3000u, during.updated);
    EXPECT_EQ(300u, during.deleted);

    int before = posts;
    endSyncProgress();
    take();
    EXPECT_EQ(before + 1, posts);  // at once
    SyncProgress after = syncProgress();
    EXPECT_FALSE(after.running);
    EXPECT_EQ(300000u, after.checked);
    EXPECT_GE(after.elapsedMilliseconds, elapsed);
    Sleep(50);
    EXPECT_EQ(after.elapsedMilliseconds, syncProgress().elapsedMilliseconds);  // the run's length, kept

    // A new run starts from nothing.
    beginSyncProgress();
    EXPECT_EQ(0u, syncProgress().checked);
    EXPECT_TRUE(syncProgress().folder.isEmpty());
    endSyncProgress();
    take();
    mainWindow = previous;
    DestroyWindow(window);
}

}  // namespace
