// Copies on real folders: replacing, up-to-date targets, the locked-file
// wait, the window titles, targets believed absent, and cancelled copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "FileOperationsFixture.h"
#include "base/BaseTexts.h"
#include "base/CopyEngine.h"
#include "base/Deletion.h"
#include "base/Log.h"
#include "base/Platform.h"
#include "base/StateFlags.h"
#include "base/TargetGuard.h"
#include "base/UiPosts.h"
#include "base/WineWays.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"
#include "text/Paths.h"

namespace {

std::wstring lockedMessage(const std::wstring& source) {
    return std::wstring(kLockedFileBefore) + source + kLockedFileAfter;
}

// Lines in the log queue that carry `text` after their timestamp.
int queuedLinesEnding(const std::wstring& text) {
    int found = 0;
    StringList& queue = logQueue();
    for (uint32_t i = 0; i < queue.count(); ++i) {
        std::wstring line = queue.get(i).orEmpty();
        if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) {
            ++found;
        }
    }
    return found;
}

bool statusShows(const std::wstring& text) {
    return std::wstring(statusText().orEmpty()).find(text) != std::wstring::npos;
}

//--- copy

TEST_F(FileOperations, CopyItemCopiesReplacesAndCreatesTheTargetFolders) {
    makeFolder(at(L"src"));
    writeBytes(at(L"src\\a.txt"), "new content");
    writeBytes(at(L"ro.txt"), "read-only");
    SetFileAttributesW(at(L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);

    EXPECT_EQ(CopyDone, copyItem(at(L"src\\a.txt").c_str(), at(L"dst\\deep\\er\\a.txt").c_str()));
    EXPECT_EQ("new content", readBytes(at(L"dst\\deep\\er\\a.txt")));

    writeBytes(at(L"dst\\old.txt"), "old old old old");
    EXPECT_EQ(CopyDone, copyItem(at(L"src\\a.txt").c_str(), at(L"dst\\old.txt").c_str()));
    EXPECT_EQ("new content", readBytes(at(L"dst\\old.txt")));

    EXPECT_EQ(CopyDone, copyItem(at(L"ro.txt").c_str(), at(L"dst\\ro.txt").c_str()));
    EXPECT_EQ("read-only", readBytes(at(L"dst\\ro.txt")));
}

// A target with the source's last-write time and size counts as up to date
// (the synchronization's test): it is not copied again. Any other is.
TEST_F(FileOperations, CopyItemLeavesATargetWithTheSourcesTimeAndSizeAlone) {
    makeFolder(at(L"src"));
    makeFolder(at(L"dst"));
    writeBytes(at(L"src\\same.txt"), "source");
    writeBytes(at(L"dst\\same.txt"), "target");  // same size, other content
    writeBytes(at(L"src\\longer.txt"), "source, longer");
    writeBytes(at(L"dst\\longer.txt"), "target");
    writeBytes(at(L"src\\newer.txt"), "source");
    writeBytes(at(L"dst\\newer.txt"), "target");
    for (const wchar_t* name : {L"same.txt", L"longer.txt", L"newer.txt"}) {
        setLastWriteTime(at(L"src\\") + name, 130000000000000000ULL);
        setLastWriteTime(at(L"dst\\") + name, 130000000000000000ULL);
    }
    setLastWriteTime(at(L"src\\newer.txt"), 131000000000000000ULL);
    for (const wchar_t* name : {L"same.txt", L"longer.txt", L"newer.txt"}) {
        EXPECT_EQ(CopyDone, copyItem((at(L"src\\") + name).c_str(), (at(L"dst\\") + name).c_str())) << narrow(name);
    }
    EXPECT_EQ("target", readBytes(at(L"dst\\same.txt")));
    EXPECT_EQ("source, longer", readBytes(at(L"dst\\longer.txt")));
    EXPECT_EQ("source", readBytes(at(L"dst\\newer.txt")));
    EXPECT_EQ(131000000000000000ULL, lastWriteTime(at(L"dst\\newer.txt")));
}

TEST_F(FileOperations, CopyItemOfAFolderOnlyCreatesTheTargetTree) {
    makeFolder(at(L"src\\sub"));
    writeBytes(at(L"src\\sub\\f.txt"), "f");
    EXPECT_EQ(CopyDone, copyItem(at(L"src\\sub").c_str(), at(L"dst\\one\\sub").c_str()));
    EXPECT_TRUE(folderExists(at(L"dst\\one\\sub")));
    EXPECT_FALSE(present(at(L"dst\\one\\sub\\f.txt")));
    EXPECT_EQ(CopyDone, copyItem(at(L"src\\sub").c_str(), at(L"dst\\one\\sub").c_str()));
}

TEST_F(FileOperations, CopyItemOfAVanishedSourceFailsWithoutWaiting) {
    logToFile = true;
    EXPECT_EQ(CopyFailed, copyItem(at(L"gone.txt").c_str(), at(L"dst\\gone.txt").c_str()));
    EXPECT_FALSE(present(at(L"dst\\gone.txt")));
    EXPECT_EQ(0u, logQueue().count());  // a missing source is not locked
}

// Slow: one full 3-second wait.
TEST_F(FileOperations, SourceStillLockedAfterTheWaitIsPostponed) {
    logToFile = true;
    writeBytes(at(L"held.txt"), "held");
    FileLocker locker(at(L"held.txt"));
    EXPECT_EQ(CopyPostponed, copyItem(at(L"held.txt").c_str(), at(L"dst\\held.txt").c_str()));
    EXPECT_EQ(2, queuedLinesEnding(lockedMessage(at(L"held.txt"))));
    EXPECT_TRUE(statusShows(lockedMessage(at(L"held.txt"))));
    EXPECT_FALSE(present(at(L"dst\\held.txt")));
}

// Slow: one full 3-second wait.
TEST_F(FileOperations, SourceReleasedDuringTheWaitIsCopied) {
    logToFile = true;
    writeBytes(at(L"held.txt"), "released");
    FileLocker locker(at(L"held.txt"));
    std::wstring message = lockedMessage(at(L"held.txt"));
    std::thread releaser([&] {
        waitFor([&] { return statusShows(message); }, 20000);
        locker.release();
    });
    int result = copyItem(at(L"held.txt").c_str(), at(L"dst\\held.txt").c_str());
    releaser.join();
    EXPECT_EQ(CopyDone, result);
    EXPECT_EQ("released", readBytes(at(L"dst\\held.txt")));
    EXPECT_EQ(1, queuedLinesEnding(message));
}

TEST_F(FileOperations, ShutdownCutsTheLockWaitShort) {
    logToFile = true;
    writeBytes(at(L"held.txt"), "held");
    FileLocker locker(at(L"held.txt"));
    std::wstring message = lockedMessage(at(L"held.txt"));
    std::thread stopper([&] {
        waitFor([&] { return statusShows(message); }, 20000);
        requestExit();
    });
    int result = copyItem(at(L"held.txt").c_str(), at(L"dst\\held.txt").c_str());
    stopper.join();
    EXPECT_EQ(CopyFailed, result);
    EXPECT_EQ(1, queuedLinesEnding(message));
    EXPECT_FALSE(present(at(L"dst\\held.txt")));
}

//--- window titles

// A window standing in for the main window that records every title set.
std::vector<std::wstring> titlesSet;

LRESULT CALLBACK titleRecorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT && lParam) titlesSet.push_back(reinterpret_cast<const wchar_t*>(lParam));
    if (message == kPostedTitle) applyPendingTitle(window);
    return DefWindowProcW(window, message, wParam, lParam);
}

struct CopyTitles : FileOperations {
    HWND window = nullptr;
    void SetUp() override {
        FileOperations::SetUp();
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = titleRecorder;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QuarnelTitleRecorder";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, L"QuarnelTitleRecorder", L"start", WS_OVERLAPPEDWINDOW, 0, 0,
                                 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(window);
        pumpMessages();
        titlesSet.clear();
        mainWindow = window;
    }
    void TearDown() override {
        mainWindow = nullptr;
        DestroyWindow(window);
        FileOperations::TearDown();
    }
    std::wstring title() const {
        wchar_t text[100] = {0};
        GetWindowTextW(window, text, 100);
        return text;
    }
};

TEST_F(CopyTitles, FileCopiesShowTheCopyingTitleThenPutTheNormalOneBack) {
    writeBytes(at(L"a.txt"), "a");
    EXPECT_EQ(CopyDone, copyItem(at(L"a.txt").c_str(), at(L"dst\\a.txt").c_str()));
    EXPECT_EQ((std::vector<std::wstring>{kCopyingTitle, kProgramTitle}), titlesSet);

    titlesSet.clear();
    EXPECT_EQ(CopyFailed, copyItem(at(L"gone.txt").c_str(), at(L"dst\\gone.txt").c_str()));
    ASSERT_FALSE(titlesSet.empty());
    EXPECT_EQ(kCopyingTitle, titlesSet.front());
    EXPECT_EQ(kProgramTitle, titlesSet.back());

    titlesSet.clear();
    makeFolder(at(L"sub"));
    EXPECT_EQ(CopyDone, copyItem(at(L"sub").c_str(), at(L"dst\\sub").c_str()));
    EXPECT_TRUE(titlesSet.empty());
}

// The copy runs on a worker while this (the window's) thread does not serve
// messages: a title change that waited for it would never return.
TEST_F(CopyTitles, AWorkerCopyNeverWaitsForTheWindowThread) {
    writeBytes(at(L"a.txt"), "a");
    std::atomic<bool> done{false};
    int result = -5;
    std::thread worker([&] {
        result = copyItem(at(L"a.txt").c_str(), at(L"dst\\a.txt").c_str());
        done = true;
    });
    for (int i = 0; i < 2000 && !done; ++i) Sleep(10);  // no message served meanwhile
    bool finishedAlone = done;
    while (!done) {  // free a blocked worker, so that a failure ends
        pumpMessages();
        Sleep(10);
    }
    worker.join();
    EXPECT_TRUE(finishedAlone);
    EXPECT_EQ(CopyDone, result);
    // The program's title comes back once no copy has been in hand for a moment.
    EXPECT_TRUE(waitFor([&] { return title() == kProgramTitle; }, 2000));
}

// A burst of copies and deletes on a worker while the window's thread serves
// its messages: the title changes when the work changes, not per file, and
// ends as the program's own.
TEST_F(CopyTitles, ABurstChangesTheTitleWhenTheWorkChangesNotPerFile) {
    makeFolder(at(L"src"));
    for (int i = 0; i < 40; ++i) writeBytes(at(L"src\\" + std::to_wstring(i) + L".txt"), "burst");
    std::atomic<bool> done{false};
    int copied = 0;
    int deleted = 0;
    std::thread worker([&] {
        for (int i = 0; i < 40; ++i) {
            std::wstring name = std::to_wstring(i) + L".txt";
            copied += copyItem(at(L"src\\" + name).c_str(), at(L"dst\\" + name).c_str()) == CopyDone;
        }
        for (int i = 0; i < 40; ++i) deleted += deleteWithRetry(at(L"dst\\" + std::to_wstring(i) + L".txt").c_str());
        done = true;
    });
    while (!done) {
        pumpMessages();
        Sleep(1);
    }
    worker.join();
    EXPECT_EQ(40, copied);
    EXPECT_EQ(40, deleted);
    EXPECT_TRUE(waitFor([&] { return title() == kProgramTitle; }, 2000));
    // Between the first and the last title, at most the two busy ones (the
    // program's may show a moment when the window thread was slow to look).
    ASSERT_FALSE(titlesSet.empty());
    EXPECT_EQ(kCopyingTitle, titlesSet.front());
    EXPECT_EQ(kProgramTitle, titlesSet.back());
    EXPECT_LE(titlesSet.size(), 6u) << titlesSet.size() << " titles for 80 operations";
    EXPECT_NE(titlesSet.end(), std::find(titlesSet.begin(), titlesSet.end(), std::wstring(kDeletingTitle)));
}

//--- targets believed absent

// A target the caller's listing showed absent is created only if it still
// is; one that appeared meanwhile is replaced as any other, and never
// through a link (a file link below the target folder stays, its file too).
TEST_F(FileOperations, ATargetBelievedAbsentThatIsThereIsReplacedAsAnyOther) {
    protectTargetFolder(at(L"dst").c_str());
    makeFolder(at(L"dst"));
    writeBytes(at(L"a.txt"), "new content");
    writeBytes(at(L"outside.txt"), "outside");
    writeBytes(at(L"dst\\old.txt"), "old");
    SetFileAttributesW(at(L"dst\\old.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    String source = longPath(at(L"a.txt").c_str());
    EXPECT_TRUE(copyFileOver(source.orEmpty(), longPath(at(L"dst\\new.txt").c_str()).orEmpty(), nullptr, true));
    EXPECT_TRUE(copyFileOver(source.orEmpty(), longPath(at(L"dst\\old.txt").c_str()).orEmpty(), nullptr, true));
    EXPECT_EQ("new content", readBytes(at(L"dst\\new.txt")));
    EXPECT_EQ("new content", readBytes(at(L"dst\\old.txt")));
    LinkMade made = makeFileLink(at(L"dst"), L"link.txt", L"..\\outside.txt");
    if (made != NoLink) {
        EXPECT_FALSE(copyFileOver(source.orEmpty(), longPath(at(L"dst\\link.txt").c_str()).orEmpty(), nullptr, true));
        EXPECT_EQ("outside", readBytes(at(L"outside.txt")));
        removeLinkForTests(made, at(L"dst"), L"link.txt");
    }
    protectTargetFolder(L"");
}

//--- cancelled copies

// A copy stopped in the middle (the synchronization stopped, or the shutdown
// begun) ends at its next block, fails, and leaves no target file at all: a
// part of the file with the source's last-write time would look up to date.
TEST_F(FileOperations, ACancelledCopyEndsAtOnceAndLeavesNoPartialFile) {
    const uint64_t size = 192ull << 20;
    std::wstring source = at(L"big.bin");
    {
        HANDLE file = CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
        DWORD written = 0;
        for (uint64_t done = 0; done < size; done += block.size()) {
            ASSERT_TRUE(WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr));
        }
        CloseHandle(file);
    }
    std::wstring target = at(L"dst\\big.bin");
    makeFolder(at(L"dst"));
    // The platform's own copy (Wine's CopyFileExW cannot be cancelled, so
    // under Wine that is the block copy), and the block copy on Windows too.
    std::vector<int> branches = {-1};
    if (!runningUnderWine()) branches.push_back(1);
    for (int branch : branches) {
        for (bool byShutdown : {false, true}) {
            SCOPED_TRACE(std::string(branch == 1 ? "block copy, " : "the platform's copy, ") +
                         (byShutdown ? "shutdown" : "stop"));
            setWineWays(branch == 1 || runningUnderWine());
            initialiseStateFlags();
            writeBytes(target, "an older copy");
            std::atomic<bool> keepGoing{true};
            std::atomic<bool> copying{true};
            std::atomic<bool> stoppedMidway{false};
            std::thread stopper([&] {
                // Once a part is written: not before the copy began, nor after it ended.
                while (copying) {
                    WIN32_FILE_ATTRIBUTE_DATA data;
                    if (GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data) &&
                        data.nFileSizeLow > (1u << 20) && data.nFileSizeHigh == 0 &&
                        data.nFileSizeLow < size / 2) {
                        stoppedMidway = true;
                        if (byShutdown) requestExit();
                        else keepGoing = false;
                        return;
                    }
                    Sleep(0);
                }
            });
            bool copied = copyFileOver(longPath(source.c_str()).orEmpty(), longPath(target.c_str()).orEmpty(),
                                       &keepGoing);
            copying = false;
            stopper.join();
            if (!stoppedMidway) {
                std::printf("note: the stop did not land in the middle of the copy\n");
                continue;
            }
            EXPECT_FALSE(copied);
            EXPECT_FALSE(present(target));
        }
    }
    setWineWays(runningUnderWine());
    initialiseStateFlags();
}

}  // namespace
