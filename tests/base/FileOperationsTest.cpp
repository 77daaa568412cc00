// File operations on real folders: probes, sizes, folder trees, copies with
// the locked-file wait, their cancel and the window titles, moves, tree
// listings and deletes, links included, on both branches of the platform
// answer where the file system lets them run here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/FileOperations.h"
#include "base/FolderListing.h"
#include "base/Platform.h"
#include "mirror/MirrorTexts.h"
#include "base/Log.h"
#include "base/UiPosts.h"
#include "base/BaseTexts.h"
#include "base/StateFlags.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"
#include "text/Paths.h"

namespace {

struct FileOperations : ::testing::Test {
    TempFolder folder{L"fileops"};

    void SetUp() override {
        initialiseStateFlags();
        logQueue().clear();
        clearStatusText();
    }
    void TearDown() override {
        mainWindow = nullptr;
        logToFile = false;
        initialiseStateFlags();
        logQueue().clear();
    }
    std::wstring at(const std::wstring& relative) const { return folder / relative; }
};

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

bool present(const std::wstring& path) { return attributesExist(path.c_str()); }

bool statusShows(const std::wstring& text) {
    return std::wstring(statusText().orEmpty()).find(text) != std::wstring::npos;
}

std::set<std::wstring> items(StringList& list) {
    std::set<std::wstring> result;
    for (uint32_t i = 0; i < list.count(); ++i) result.insert(list.get(i).orEmpty());
    return result;
}

//--- probes

TEST_F(FileOperations, ProbesTellFilesFoldersMissingAndLockedItems) {
    writeBytes(at(L"a.txt"), "abc");
    makeFolder(at(L"sub"));
    writeBytes(at(L"held.txt"), "x");
    FileLocker locker(at(L"held.txt"));

    EXPECT_EQ(PathFile, probePath(at(L"a.txt").c_str()));
    EXPECT_EQ(PathFolder, probePath(at(L"sub").c_str()));
    EXPECT_EQ(PathMissing, probePath(at(L"none").c_str()));
    EXPECT_EQ(PathMissing, probePath(at(L"held.txt").c_str()));  // refuses the probe's sharing

    EXPECT_TRUE(attributesExist(at(L"a.txt").c_str()));
    EXPECT_TRUE(attributesExist(at(L"held.txt").c_str()));
    EXPECT_FALSE(attributesExist(at(L"none").c_str()));
    EXPECT_TRUE(pathExists(at(L"sub").c_str()));
    EXPECT_TRUE(pathExists(at(L"held.txt").c_str()));
    EXPECT_FALSE(pathExists(at(L"none").c_str()));

    EXPECT_TRUE(isLocked(at(L"held.txt").c_str()));
    EXPECT_FALSE(isLocked(at(L"a.txt").c_str()));
    EXPECT_FALSE(isLocked(at(L"none").c_str()));
    EXPECT_FALSE(isLocked(at(L"sub").c_str()));
    locker.release();
    EXPECT_FALSE(isLocked(at(L"held.txt").c_str()));
}

TEST_F(FileOperations, FileSizeReadsBothWordsAndFailsWithMinusOne) {
    writeBytes(at(L"empty.txt"), "");
    writeBytes(at(L"five.txt"), "12345");
    EXPECT_EQ(0, fileSize(at(L"empty.txt").c_str()));
    EXPECT_EQ(5, fileSize(at(L"five.txt").c_str()));
    EXPECT_EQ(-1, fileSize(at(L"none.txt").c_str()));
    FileLocker locker(at(L"five.txt"));
    EXPECT_EQ(-1, fileSize(at(L"five.txt").c_str()));
    locker.release();

    // Sparse files: a low word with every bit set is a size, not a failure.
    const int64_t sizes[] = {0xFFFFFFFFLL, 0x140000007LL};
    for (int64_t size : sizes) {
        std::wstring path = at(L"big.bin");
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        LARGE_INTEGER end;
        end.QuadPart = size;
        bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
        CloseHandle(file);
        ASSERT_TRUE(sized);
        EXPECT_EQ(size, fileSize(path.c_str()));
        DeleteFileW(path.c_str());
    }
}

//--- folder trees

TEST_F(FileOperations, CreateFolderTreeMakesEveryMissingLevel) {
    std::wstring deep = at(L"a\\b\\c\\d");
    EXPECT_TRUE(createFolderTree(deep.c_str()));
    EXPECT_TRUE(folderExists(deep));
    EXPECT_TRUE(createFolderTree(deep.c_str()));  // already there

    EXPECT_TRUE(createFolderTree((at(L"x\\y") + L"\\").c_str()));  // trailing backslash
    EXPECT_TRUE(folderExists(at(L"x\\y")));

    // A last level that is a file counts as present and stays a file.
    writeBytes(at(L"a\\plain"), "p");
    EXPECT_TRUE(createFolderTree(at(L"a\\plain").c_str()));
    EXPECT_TRUE(fileExists(at(L"a\\plain")));
    // Nothing can be made beneath a file.
    EXPECT_FALSE(createFolderTree(at(L"a\\plain\\below").c_str()));

    const wchar_t* tooShort[] = {L"", L"C:", L"C:\\", L"\\\\x"};
    for (const wchar_t* path : tooShort) EXPECT_FALSE(createFolderTree(path)) << narrow(path);
}

// A path with no long form (relative, or a single leading backslash) must not
// reach the current folder: its long form is the error text, which the file
// system would take as a name in the current folder.
TEST_F(FileOperations, PathsWithoutLongFormNeverTouchTheCurrentFolder) {
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.path.c_str()));
    writeBytes(at(L"source.txt"), "s");
    makeFolder(at(L"rel\\inner"));
    writeBytes(at(L"rel\\inner\\keep.txt"), "k");

    EXPECT_FALSE(createFolderTree(L"new\\a\\b"));
    EXPECT_EQ(CopyFailed, copyItem(at(L"source.txt").c_str(), L"copy.txt"));
    EXPECT_EQ(CopyFailed, copyItem(L"source.txt", at(L"copy.txt").c_str()));
    EXPECT_FALSE(moveWithRetry(L"rel", L"moved"));
    StringList files, folders;
    EXPECT_EQ(-1, collectTree(L"rel", files, folders));
    EXPECT_FALSE(deleteTree(L"rel"));
    EXPECT_FALSE(deleteTree(L"\\rel"));
    SetCurrentDirectoryW(saved);

    EXPECT_FALSE(present(at(L"new")));
    EXPECT_FALSE(present(at(L"$$error$$")));
    EXPECT_FALSE(present(at(L"copy.txt")));
    EXPECT_FALSE(present(at(L"moved")));
    EXPECT_EQ("k", readBytes(at(L"rel\\inner\\keep.txt")));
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

//--- move

// A file renamed onto another replaces it (an editor's save through a
// temporary file); a folder never replaces anything.
TEST_F(FileOperations, MoveWithRetryRenamesFilesAndFoldersAndReplacesOnlyFiles) {
    writeBytes(at(L"a.txt"), "a");
    makeFolder(at(L"dir\\sub"));
    writeBytes(at(L"dir\\sub\\f.txt"), "f");

    EXPECT_TRUE(moveWithRetry(at(L"a.txt").c_str(), at(L"b.txt").c_str()));
    EXPECT_EQ("a", readBytes(at(L"b.txt")));
    EXPECT_FALSE(present(at(L"a.txt")));
    EXPECT_TRUE(moveWithRetry(at(L"dir").c_str(), at(L"moved").c_str()));
    EXPECT_EQ("f", readBytes(at(L"moved\\sub\\f.txt")));

    writeBytes(at(L"c.txt"), "c");
    SetFileAttributesW(at(L"b.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(moveWithRetry(at(L"c.txt").c_str(), at(L"b.txt").c_str()));
    EXPECT_EQ("c", readBytes(at(L"b.txt")));
    EXPECT_FALSE(present(at(L"c.txt")));
    makeFolder(at(L"other\\inner"));
    EXPECT_FALSE(moveWithRetry(at(L"moved").c_str(), at(L"other").c_str()));
    EXPECT_EQ("f", readBytes(at(L"moved\\sub\\f.txt")));
    EXPECT_TRUE(present(at(L"other\\inner")));
    EXPECT_FALSE(moveWithRetry(at(L"none.txt").c_str(), at(L"d.txt").c_str()));
}

// A new letter case for the same name: Wine's MoveFileW reports success and
// keeps the old case, so the rename goes through a temporary name.
TEST_F(FileOperations, MoveWithRetryGivesFilesAndFoldersANewLetterCase) {
    writeBytes(at(L"Readme.txt"), "r");
    makeFolder(at(L"Docs\\Inner"));
    writeBytes(at(L"Docs\\Inner\\n.txt"), "n");
    auto listedName = [&](const std::wstring& path) {
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW(path.c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return std::wstring();
        FindClose(search);
        return std::wstring(entry.cFileName);
    };
    EXPECT_TRUE(moveWithRetry(at(L"Readme.txt").c_str(), at(L"README.txt").c_str()));
    EXPECT_EQ(L"README.txt", listedName(at(L"README.txt")));
    EXPECT_EQ("r", readBytes(at(L"README.txt")));
    EXPECT_TRUE(moveWithRetry(at(L"Docs").c_str(), at(L"DOCS").c_str()));
    EXPECT_EQ(L"DOCS", listedName(at(L"docs")));
    EXPECT_EQ("n", readBytes(at(L"DOCS\\Inner\\n.txt")));
}

//--- trees

// a.txt, d1\b.txt, d1\d2\c.txt, d1\d2\d3\d.txt, d1\d2\d3\d4\ (empty), e\ (empty)
void buildTree(const FileOperations& test) {
    makeFolder(test.at(L"tree\\d1\\d2\\d3\\d4"));
    makeFolder(test.at(L"tree\\e"));
    writeBytes(test.at(L"tree\\a.txt"), "a");
    writeBytes(test.at(L"tree\\d1\\b.txt"), "b");
    writeBytes(test.at(L"tree\\d1\\d2\\c.txt"), "c");
    writeBytes(test.at(L"tree\\d1\\d2\\d3\\d.txt"), "d");
}

TEST_F(FileOperations, CollectTreeListsEverythingBeneathInPreOrder) {
    buildTree(*this);
    StringList files, folders;
    ASSERT_EQ(0, collectTree(at(L"tree").c_str(), files, folders));
    EXPECT_EQ((std::set<std::wstring>{at(L"tree\\a.txt"), at(L"tree\\d1\\b.txt"),
                                      at(L"tree\\d1\\d2\\c.txt"), at(L"tree\\d1\\d2\\d3\\d.txt")}),
              items(files));
    EXPECT_EQ((std::set<std::wstring>{at(L"tree\\d1"), at(L"tree\\d1\\d2"), at(L"tree\\d1\\d2\\d3"),
                                      at(L"tree\\d1\\d2\\d3\\d4"), at(L"tree\\e")}),
              items(folders));
    // Every folder comes before the folders beneath it.
    std::vector<std::wstring> order;
    for (uint32_t i = 0; i < folders.count(); ++i) order.push_back(folders.get(i).orEmpty());
    for (size_t i = 0; i < order.size(); ++i) {
        std::wstring parent = order[i].substr(0, order[i].rfind(L'\\'));
        auto found = std::find(order.begin(), order.end(), parent);
        if (found != order.end()) {
            EXPECT_LT(found - order.begin(), static_cast<ptrdiff_t>(i));
        }
    }

    StringList more, moreFolders;  // a trailing backslash changes nothing
    ASSERT_EQ(0, collectTree((at(L"tree") + L"\\").c_str(), more, moreFolders));
    EXPECT_EQ(items(files), items(more));
    StringList none, noFolders;
    EXPECT_EQ(-1, collectTree(at(L"missing").c_str(), none, noFolders));
}

TEST_F(FileOperations, DeleteTreeRemovesDeepTreesAndReadOnlyFiles) {
    buildTree(*this);
    SetFileAttributesW(at(L"tree\\d1\\d2\\c.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    writeBytes(at(L"ro.txt"), "r");
    SetFileAttributesW(at(L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);

    EXPECT_TRUE(deleteTree(at(L"ro.txt").c_str()));
    EXPECT_FALSE(attributesExist(at(L"ro.txt").c_str()));
    EXPECT_TRUE(deleteTree(at(L"tree").c_str()));
    EXPECT_FALSE(attributesExist(at(L"tree").c_str()));
    EXPECT_FALSE(deleteTree(at(L"missing").c_str()));

    makeFolder(at(L"other\\x"));
    EXPECT_TRUE(deleteTree((at(L"other") + L"\\").c_str()));
    EXPECT_FALSE(attributesExist(at(L"other").c_str()));
}

TEST_F(FileOperations, DeleteTreeOfAFolderWithALockedFileFailsAndKeepsIt) {
    buildTree(*this);
    FileLocker locker(at(L"tree\\d1\\b.txt"));
    EXPECT_FALSE(deleteTree(at(L"tree").c_str()));
    EXPECT_TRUE(fileExists(at(L"tree\\d1\\b.txt")));
    EXPECT_FALSE(attributesExist(at(L"tree\\a.txt").c_str()));
    locker.release();
    EXPECT_TRUE(deleteTree(at(L"tree").c_str()));
}

//--- what counts as a link

// Crafted entries: only name surrogates (symbolic links, junctions, mount
// points) and tagless reparse points (Wine's view of a Linux link) are links;
// cloud placeholders and deduplicated files are files and folders like any other.
TEST(LinkReparse, OnlyNameSurrogatesAndTaglessReparsePointsAreLinks) {
    const DWORD folder = FILE_ATTRIBUTE_DIRECTORY;
    const DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT;
    struct Case {
        const char* what;
        DWORD attributes;
        DWORD tag;
        bool link;
    } cases[] = {
        {"symbolic link to a folder", folder | reparse, IO_REPARSE_TAG_SYMLINK, true},
        {"symbolic link to a file", FILE_ATTRIBUTE_ARCHIVE | reparse, IO_REPARSE_TAG_SYMLINK, true},
        {"junction", folder | reparse, IO_REPARSE_TAG_MOUNT_POINT, true},
        {"tagless (Wine's Linux link)", folder | reparse, 0, true},
        {"cloud placeholder folder", folder | reparse, 0x9000601A /* IO_REPARSE_TAG_CLOUD_6 */, false},
        {"cloud placeholder file", FILE_ATTRIBUTE_ARCHIVE | reparse, 0x9000001A /* IO_REPARSE_TAG_CLOUD */, false},
        {"deduplicated file", FILE_ATTRIBUTE_ARCHIVE | reparse, 0x80000013 /* IO_REPARSE_TAG_DEDUP */, false},
        {"plain folder with a stray tag", folder, IO_REPARSE_TAG_SYMLINK, false},
        {"plain file", FILE_ATTRIBUTE_ARCHIVE, 0, false},
        {"unreadable attributes", INVALID_FILE_ATTRIBUTES, IO_REPARSE_TAG_SYMLINK, false},
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAW entry = {};
        entry.dwFileAttributes = c.attributes;
        entry.dwReserved0 = c.tag;
        EXPECT_EQ(c.link, isLinkReparse(c.attributes, c.tag)) << c.what;
        if (c.attributes != INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(c.link, isLinkEntry(entry)) << c.what;
        }
    }
}

//--- both branches of the platform answer

// The plain operations work whichever way the platform is answered: the
// Windows branch (attributes alone, CopyFileExW) and the Wine one
// (resolutions, the block copy). A folder link (tagless here) is never walked
// or removed on either.
TEST_F(FileOperations, CopiesAndDeletesWorkOnBothBranchesOfThePlatformAnswer) {
    for (int wine = 0; wine <= 1; ++wine) {
        SCOPED_TRACE(wine ? "Wine branch" : "Windows branch");
        assumeWineForTests(wine);
        std::wstring root = at(wine ? L"wine" : L"windows");
        protectTargetFolder((root + L"\\dst").c_str());
        makeFolder(root + L"\\src");
        makeFolder(root + L"\\dst");
        writeBytes(root + L"\\src\\a.txt", "new content");
        writeBytes(root + L"\\dst\\a.txt", "old");
        SetFileAttributesW((root + L"\\dst\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        setLastWriteTime(root + L"\\src\\a.txt", 130000000000000000ULL);

        EXPECT_EQ(CopyDone, copyItem((root + L"\\src\\a.txt").c_str(), (root + L"\\dst\\a.txt").c_str()));
        EXPECT_EQ("new content", readBytes(root + L"\\dst\\a.txt"));
        EXPECT_EQ(130000000000000000ULL, lastWriteTime(root + L"\\dst\\a.txt"));
        EXPECT_EQ(CopyDone, copyItem((root + L"\\src\\a.txt").c_str(), (root + L"\\dst\\deep\\b.txt").c_str()));
        EXPECT_TRUE(copyFileOver(longPath((root + L"\\src\\a.txt").c_str()).orEmpty(),
                                 longPath((root + L"\\dst\\c.txt").c_str()).orEmpty()));
        EXPECT_EQ("new content", readBytes(root + L"\\dst\\c.txt"));

        SetFileAttributesW((root + L"\\dst\\c.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        EXPECT_TRUE(deleteTree((root + L"\\dst\\c.txt").c_str()));
        EXPECT_FALSE(present(root + L"\\dst\\c.txt"));
        makeFolder(root + L"\\outside");
        writeBytes(root + L"\\outside\\keep.txt", "keep");
        LinkMade made = makeFolderLink(root + L"\\dst\\deep", L"link", L"..\\..\\outside");
        EXPECT_TRUE(deleteTree((root + L"\\dst\\a.txt").c_str()));
        deleteTree((root + L"\\dst\\deep").c_str());
        deleteTree((root + L"\\dst\\deep\\link\\keep.txt").c_str());
        EXPECT_EQ("keep", readBytes(root + L"\\outside\\keep.txt"));
        EXPECT_FALSE(present(root + L"\\dst\\deep\\b.txt"));
        if (made == LinuxLink) removeLinkForTests(made, root + L"\\dst\\deep", L"link");
        if (made != LinuxLink) {
            EXPECT_FALSE(present(root + L"\\dst\\deep"));
        }
        EXPECT_TRUE(deleteTree((root + L"\\dst").c_str()));
        EXPECT_FALSE(present(root + L"\\dst"));
    }
    assumeWineForTests(-1);
    protectTargetFolder(L"");
}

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
            assumeWineForTests(branch);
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
    assumeWineForTests(-1);
    initialiseStateFlags();
}

//--- links

// Folder links: see support/LinkSupport.h.
struct FolderLinks : FileOperations {
    struct Made {
        std::wstring where, link;
        LinkMade made;
    };
    std::vector<Made> links;

    void link(const std::wstring& where, const std::wstring& name, const std::wstring& target) {
        LinkMade made = makeFolderLink(where, name, target);
        if (made == NoLink) GTEST_SKIP() << "no folder links on this system";
        links.push_back({where, name, made});
    }
    void TearDown() override {
        for (const Made& m : links) removeFolderLinkForTests(m.made, m.where, m.link);
        FileOperations::TearDown();
    }
};

// outside\ holds the files a link inside tree\ points to; emptyOutside\ is an
// empty folder with a link to it.
TEST_F(FolderLinks, TreesListLinksAsFoldersAndDeletesNeverReachTheirTargets) {
    makeFolder(at(L"outside\\inner"));
    writeBytes(at(L"outside\\keep.txt"), "keep");
    writeBytes(at(L"outside\\inner\\deep.txt"), "deep");
    makeFolder(at(L"emptyOutside"));
    makeFolder(at(L"tree\\sub"));
    writeBytes(at(L"tree\\sub\\own.txt"), "own");
    link(at(L"tree\\sub"), L"link", L"..\\..\\outside");
    if (IsSkipped()) return;
    link(at(L"tree"), L"emptyLink", L"..\\emptyOutside");
    link(folder.path, L"topLink", L"outside");

    StringList files, folders;
    ASSERT_EQ(0, collectTree(at(L"tree").c_str(), files, folders));
    EXPECT_EQ((std::set<std::wstring>{at(L"tree\\sub\\own.txt")}), items(files));
    EXPECT_EQ((std::set<std::wstring>{at(L"tree\\sub"), at(L"tree\\sub\\link"), at(L"tree\\emptyLink")}),
              items(folders));

    // Deleting the link itself (also named with a trailing backslash, which
    // would lead the file system through it), then a tree holding links.
    deleteTree((at(L"topLink") + L"\\").c_str());
    EXPECT_EQ("keep", readBytes(at(L"outside\\keep.txt")));
    deleteTree(at(L"topLink").c_str());
    deleteTree(at(L"tree").c_str());
    EXPECT_EQ("keep", readBytes(at(L"outside\\keep.txt")));
    EXPECT_EQ("deep", readBytes(at(L"outside\\inner\\deep.txt")));
    EXPECT_TRUE(folderExists(at(L"emptyOutside")));
    EXPECT_FALSE(present(at(L"tree\\sub\\own.txt")));
    if (links.front().made == WindowsLink) {
        // Windows removes a link itself, so the whole tree goes.
        EXPECT_FALSE(attributesExist(at(L"tree").c_str()));
        EXPECT_FALSE(attributesExist(at(L"topLink").c_str()));
    }
}

TEST_F(FolderLinks, DeleteTreeOfALinkToAnEmptyFolderKeepsTheFolder) {
    makeFolder(at(L"emptyOutside"));
    link(folder.path, L"emptyLink", L"emptyOutside");
    if (IsSkipped()) return;
    bool removed = deleteTree(at(L"emptyLink").c_str());
    EXPECT_TRUE(folderExists(at(L"emptyOutside")));
    if (links.front().made == WindowsLink) {
        EXPECT_TRUE(removed);
    } else {
        EXPECT_FALSE(removed);  // Wine cannot remove the link itself: it is left alone
        EXPECT_TRUE(isFolderLink(at(L"emptyLink")));
    }
}

}  // namespace
