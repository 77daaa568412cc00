// Faults, each ending with nothing lost: the real quarnel.exe, driven from
// outside (tests/e2e/Installation.h), meets a vanished target, a source
// folder unplugged and plugged in again, a locked file, read-only targets, a
// full disk, a kill during a synchronization, a close under load and a source
// it cannot read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "e2e/Installation.h"
#include "mirror/MirrorTexts.h"
#include "monitor/MonitorTexts.h"
#include "app/AppTexts.h"
#include "app/TrayMenu.h"
#include "sync/SyncTexts.h"
#include "config/ConfigTexts.h"

namespace {

std::string bytes(size_t count, char seed) {
    std::string out(count, '\0');
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>(seed + i * 7 + i / 4096);
    return out;
}

uint64_t sizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW((L"\\\\?\\" + path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Writes `text` into an open handle at its start, in place.
bool overwriteThrough(HANDLE file, const std::string& text) {
    DWORD written = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           SetEndOfFile(file) && written == text.size();
}

// Changes a file's first byte in place: one modification, same size.
bool writeFirstByte(const std::wstring& path, char value) {
    HANDLE file = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, &value, 1, &written, nullptr) && written == 1;
    CloseHandle(file);
    return ok;
}

// A folder held open with share mode 0, as another program may hold it:
// nobody can list it meanwhile (measured under Wine: FindFirstFileW fails
// with ERROR_SHARING_VIOLATION), though it shows in its parent's listing.
struct FolderLocker {
    explicit FolderLocker(const std::wstring& path)
        : handle(CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~FolderLocker() { release(); }
    void release() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    HANDLE handle;
};

//--- Linux programs, for the small file system

// "Z:\a\b" is "/a/b" under Wine.
std::wstring linuxPath(const std::wstring& windowsPath) {
    std::wstring path = windowsPath.substr(2);
    for (wchar_t& c : path) c = c == L'\\' ? L'/' : c;
    return path;
}

// A Wine process can start a Linux program; it gets no process handle back,
// so the caller polls for the effect.
bool startLinuxProgram(const std::wstring& commandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    return true;
}

// A tmpfs of `megabytes` mounted on an (empty) folder below Z:\ for the test;
// a marker file in the folder shows whether the mount is in place.
struct SmallFileSystem {
    SmallFileSystem(const std::wstring& folder, int megabytes) : folder(folder), mounted(false) {
        makeFolder(folder);
        writeBytes(folder + L"\\unmounted", "");
        if (!startLinuxProgram(L"/bin/mount -t tmpfs -o size=" + std::to_wstring(megabytes) +
                               L"m tmpfs " + linuxPath(folder))) {
            reason = "Linux programs cannot be started: " + std::to_string(GetLastError());
            return;
        }
        mounted = waitFor([&] { return !fileExists(folder + L"\\unmounted"); }, 10000);
        if (!mounted) reason = "mount -t tmpfs did not take effect (not allowed on this machine?)";
    }
    ~SmallFileSystem() {
        if (mounted) {
            startLinuxProgram(L"/bin/umount " + linuxPath(folder));
            mounted = !waitFor([&] { return fileExists(folder + L"\\unmounted"); }, 10000);
        }
        if (mounted) return;
        removeTreeForTests(folder);
        RemoveDirectoryW(folder.substr(0, folder.rfind(L'\\')).c_str());  // once empty
    }
    std::wstring folder;
    bool mounted;
    std::string reason;
};

// Polls without pausing, for moments shorter than waitFor's 10 ms step.
template <typename Condition>
bool spinUntil(Condition condition, DWORD milliseconds) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= milliseconds) return false;
        Sleep(0);
    }
    return true;
}

//--- the faults

// The target folder is deleted while changes keep coming: the processors
// hold their records, the program says the target is missing, makes the
// folder again with the start-up's lines (its parent is there), and a
// synchronization it starts by itself, the held records after it, brings it
// level with the source, with no user action.
TEST(Faults, TargetDeletedWhileChangesComeIsMadeAgainAndCaughtUp) {
    Installation app(L"e2e-target-gone");
    makeFolder(app.source() + L"\\sub");
    writeBytes(app.source() + L"\\a.txt", "a");
    writeBytes(app.source() + L"\\b.txt", "b");
    writeBytes(app.source() + L"\\sub\\c.txt", "c");
    app.writeConfig(L"sync=yes");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForSyncEnd());
    ASSERT_EQ("", treeDifferences(app.source(), app.target));
    EXPECT_EQ(IconColour::Blue, app.icon());

    removeTreeForTests(app.target);
    ASSERT_FALSE(folderExists(app.target));
    DeleteFileW((app.source() + L"\\a.txt").c_str());
    ASSERT_TRUE(MoveFileW((app.source() + L"\\b.txt").c_str(),
                          (app.source() + L"\\b2.txt").c_str()));
    EXPECT_EQ("", waitForSameTree(app.sources, app.target, 10000));
    EXPECT_TRUE(app.waitForIcon(IconColour::Blue)) << "icon: " << colourName(app.icon());

    writeBytes(app.source() + L"\\d.txt", "d");
    EXPECT_EQ("", waitForSameTree(app.sources, app.target, 15000));
    ASSERT_TRUE(app.close());
    Lines log = app.logFileLines();
    EXPECT_TRUE(contains(log, kTargetFolderMissing));
    EXPECT_TRUE(contains(log, kTargetMissingCreating));
    EXPECT_TRUE(contains(log, kTargetCreated));
}

// A source folder renamed away and back, as a drive is unplugged and plugged
// in: the watcher says it lost the folder, resumes by itself, that folder is
// synchronized by itself (bringing over what happened while it was away), and
// the changes made afterwards are mirrored.
TEST(Faults, SourceFolderRenamedAwayAndBack) {
    Installation app(L"e2e-unplugged");
    app.writeConfig();
    ASSERT_TRUE(app.start());
    writeBytes(app.source() + L"\\before.txt", "before");
    ASSERT_EQ("", waitForSameTree(app.sources, app.target));

    std::wstring away = app.source() + L"-away";
    ASSERT_TRUE(MoveFileW(app.source().c_str(), away.c_str())) << "error " << GetLastError();
    EXPECT_TRUE(app.waitForLine(kFolderAccessError + app.source())) << narrow(app.dumpLines());
    writeBytes(away + L"\\while-away.txt", "away");
    ASSERT_TRUE(MoveFileW(away.c_str(), app.source().c_str())) << "error " << GetLastError();
    std::wstring resumed = kMonitoringResumedStart + app.source() + kMonitoringResumedEnd;
    ASSERT_TRUE(app.waitForLine(resumed)) << narrow(app.dumpLines());

    makeFolder(app.source() + L"\\later");
    writeBytes(app.source() + L"\\later\\after.txt", "after");
    writeBytes(app.source() + L"\\before.txt", "changed");
    EXPECT_TRUE(waitFor([&] {
        return readBytes(app.target + L"\\later\\after.txt") == "after" &&
               readBytes(app.target + L"\\before.txt") == "changed";
    }, 15000)) << treeDifferences(app.source(), app.target);
    EXPECT_EQ("", waitForSameTree(app.sources, app.target, 10000));
    EXPECT_EQ(1, app.timesSeen(resumed));
    ASSERT_TRUE(app.close());
}

// A source file held locked (share mode 0) for 10 s while it changes: its
// copy is postponed, the other changes of the folder are mirrored meanwhile,
// and once the lock is gone the file is copied.
TEST(Faults, LockedSourceFileIsPostponedThenCopied) {
    Installation app(L"e2e-locked");
    std::wstring locked = app.source() + L"\\locked.txt";
    writeBytes(locked, "first");
    app.writeConfig(L"sync=yes");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForSyncEnd());
    ASSERT_EQ("first", readBytes(app.target + L"\\locked.txt"));

    FileLocker lock(locked);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock.handle);
    DWORD lockedAt = GetTickCount();
    ASSERT_TRUE(overwriteThrough(lock.handle, "second, written while locked"));
    std::wstring postponed = kPostponedStart + locked + kPostponedEnd;
    EXPECT_TRUE(app.waitForLine(postponed, 10000)) << narrow(app.dumpLines());
    for (int i = 0; i < 3; ++i) {
        writeBytes(app.source() + L"\\other" + std::to_wstring(i) + L".txt", "other");
    }
    EXPECT_TRUE(waitFor([&] {
        return fileExists(app.target + L"\\other0.txt") && fileExists(app.target + L"\\other1.txt") &&
               fileExists(app.target + L"\\other2.txt");
    }, 9000)) << "the other changes waited for the locked file";
    EXPECT_EQ("first", readBytes(app.target + L"\\locked.txt"));
    ASSERT_LT(GetTickCount() - lockedAt, 10000u) << "this machine is too slow to hold the lock meanwhile";
    waitFor([&] { return GetTickCount() - lockedAt >= 10000; }, 10000);
    lock.release();

    EXPECT_EQ("", waitForSameTree(app.sources, app.target, 20000));
    ASSERT_TRUE(app.close());
    EXPECT_GE(app.timesSeen(postponed), 1);
}

// A read-only target file is replaced by the source's new content, and a
// read-only target folder tree goes when its source is deleted.
TEST(Faults, ReadOnlyTargetItemsAreReplacedAndDeleted) {
    Installation app(L"e2e-readonly");
    writeBytes(app.source() + L"\\file.txt", "old");
    makeFolder(app.source() + L"\\tree\\deep");
    writeBytes(app.source() + L"\\tree\\a.txt", "a");
    writeBytes(app.source() + L"\\tree\\deep\\b.txt", "b");
    app.writeConfig(L"sync=yes");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForSyncEnd());
    ASSERT_EQ("", treeDifferences(app.source(), app.target));
    for (const wchar_t* item : {L"file.txt", L"tree\\a.txt", L"tree\\deep\\b.txt", L"tree\\deep", L"tree"}) {
        std::wstring path = app.target + L"\\" + item;
        DWORD attributes = GetFileAttributesW(path.c_str());
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY)) << narrow(path);
    }

    writeBytes(app.source() + L"\\file.txt", "new content");
    removeTreeForTests(app.source() + L"\\tree");
    EXPECT_EQ("", waitForSameTree(app.sources, app.target));
    ASSERT_TRUE(app.close());
}

// The target runs out of space: the failed copies are logged, the source is
// left as it was, and once space is freed a synchronization completes the
// target.
TEST(Faults, TargetOutOfSpace) {
    // Outside the installation folder, so that the program has ended before
    // the file system is taken away.
    SmallFileSystem disk(L"Z:\\tmp\\quarnel-e2e\\disk-" + std::to_wstring(GetCurrentProcessId()), 8);
    if (!disk.mounted) GTEST_SKIP() << "no small file system for the target: " << disk.reason;
    Installation app(L"e2e-full");
    app.target = disk.folder + L"\\dst";
    makeFolder(app.target);
    writeBytes(disk.folder + L"\\filler.bin", bytes(4 << 20, 'f'));  // 4 of the 8 MiB
    app.writeConfig();
    ASSERT_TRUE(app.start());

    std::vector<std::wstring> names = {L"one.bin", L"two.bin", L"three.bin"};
    std::vector<std::string> contents = {bytes(1 << 20, '1'), bytes(3 << 20, '2'), bytes(2 << 20, '3')};
    for (size_t i = 0; i < names.size(); ++i) writeBytes(app.source() + L"\\" + names[i], contents[i]);
    std::wstring notCopied = std::wstring(kFileErrorStart) + app.source() + L"\\";
    EXPECT_TRUE(waitFor([&] {
        return app.sawLineContaining(notCopied) && app.sawLineContaining(kNotCopiedIn);
    }, 20000)) << narrow(app.dumpLines());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(contents[i], readBytes(app.source() + L"\\" + names[i])) << narrow(names[i]);
    }
    // Wine's CopyFileW keeps a partial target and gives it the source's
    // last-write time even when it fails: no such remnant may stay behind, or
    // the synchronization would take it as up to date.
    for (const std::wstring& name : names) {
        std::wstring source = app.source() + L"\\" + name;
        std::wstring copy = app.target + L"\\" + name;
        EXPECT_FALSE(fileExists(copy) && sizeOf(copy) != sizeOf(source) &&
                     lastWriteTime(copy) == lastWriteTime(source))
            << "a short " << narrow(name) << " looks up to date";
    }

    ASSERT_TRUE(DeleteFileW((disk.folder + L"\\filler.bin").c_str()));
    ASSERT_TRUE(app.startSync());
    ASSERT_TRUE(app.waitForSyncEnd());
    EXPECT_EQ("", treeDifferences(app.source(), app.target));
    ASSERT_TRUE(app.close());
}

// Killed in the middle of a synchronization (TerminateProcess, as a power cut
// ends it), started again and synchronized again: the target equals the
// source, a half-copied file included. (Under Wine, CopyFileW gives the copy
// the source's last-write time only once the data is written, so a
// half-copied file never looks up to date.)
TEST(Faults, KilledDuringSynchronizationThenSynchronizedAgain) {
    Installation app(L"e2e-killed");
    for (int i = 0; i < 40; ++i) {
        writeBytes(app.source() + L"\\f" + std::to_wstring(i) + L".bin", bytes(64 << 10, static_cast<char>(i)));
    }
    std::wstring big = app.source() + L"\\g-big.bin";
    writeBytes(big, bytes(128 << 20, 'g'));
    std::wstring bigCopy = app.target + L"\\g-big.bin";
    uint64_t bigSize = sizeOf(big);
    app.writeConfig(L"sync=yes");
    ASSERT_TRUE(app.start(L"", false));
    bool halfway = spinUntil([&] { uint64_t size = sizeOf(bigCopy); return size > 0 && size < bigSize; }, 30000);
    app.kill();
    ASSERT_FALSE(app.running());
    if (halfway) {
        EXPECT_LT(sizeOf(bigCopy), bigSize);
        EXPECT_NE(lastWriteTime(big), lastWriteTime(bigCopy)) << "a half-copied file looks up to date";
    }

    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForSyncEnd());
    EXPECT_EQ("", treeDifferences(app.source(), app.target));
    ASSERT_TRUE(app.close());
    if (!halfway) std::printf("note: the kill did not land in the middle of the big copy\n");
}

// "Close Program" while 1,000 event records are queued and a 200 MiB file is
// being copied: the process ends, never hangs, and drops the queued records;
// the copy in hand is cut short and leaves no part of the file (the target
// holds the whole file or none); 20 times.
TEST(Faults, CloseDuringABigCopyWithAThousandQueued) {
    // In memory: the copies are the fastest there (measured: 200 MiB in about
    // 0.1 s, against the same on disk, which then also has to write it back).
    Installation app(L"e2e-close", 1, L"Z:\\dev\\shm\\quarnel-e2e");
    makeFolder(app.source() + L"\\big");
    makeFolder(app.source() + L"\\many");
    std::wstring big = app.source() + L"\\big\\big.bin";
    writeBytes(big, bytes(200 << 20, 'b'));
    uint64_t bigSize = sizeOf(big);
    makeFolder(app.target + L"\\big");
    ASSERT_TRUE(CopyFileW(big.c_str(), (app.target + L"\\big\\big.bin").c_str(), FALSE));
    app.writeConfig();

    int copiesInHand = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(app.start());
        // The big file changes first, so that its record leads the queue and
        // its copy starts once the thousand records are behind it.
        ASSERT_TRUE(writeFirstByte(big, static_cast<char>('A' + round)));
        for (int i = 0; i < 1000; ++i) {
            std::wstring name = app.source() + L"\\many\\" + std::to_wstring(i) + L".txt";
            if (round % 2 == 0) {
                writeBytes(name, "");
            } else {
                DeleteFileW(name.c_str());
            }
        }
        std::wstring copy = app.target + L"\\big\\big.bin";
        // CopyFileW starts by emptying the target file; the title tells it too.
        bool inHand = spinUntil([&] { return app.title() == kCopyingTitle || sizeOf(copy) < bigSize; }, 10000);
        copiesInHand += inHand ? 1 : 0;
        ASSERT_TRUE(app.close(60000));
        if (inHand && GetFileAttributesW(copy.c_str()) != INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ("", treeDifferences(app.source() + L"\\big", app.target + L"\\big"));
        }
    }
    std::printf("the big copy was in hand at close in %d of 20 rounds\n", copiesInHand);
    EXPECT_GE(copiesInHand, 15);
}

// A source subfolder that cannot be listed during a synchronization (held
// open with share mode 0 by another program): the run says so and deletes
// nothing from the target; once the folder can be read again, the next
// synchronization brings the target in line.
TEST(Faults, UnreadableSourceDeletesNothing) {
    Installation app(L"e2e-unreadable");
    makeFolder(app.source() + L"\\shared\\deep");
    writeBytes(app.source() + L"\\shared\\a.txt", "a");
    writeBytes(app.source() + L"\\shared\\deep\\b.txt", "b");
    writeBytes(app.source() + L"\\top.txt", "top");
    app.writeConfig(L"sync=yes");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForSyncEnd());
    ASSERT_EQ("", treeDifferences(app.source(), app.target));
    writeBytes(app.target + L"\\extra.txt", "no longer in the source");

    FolderLocker lock(app.source() + L"\\shared");
    ASSERT_NE(INVALID_HANDLE_VALUE, lock.handle);
    ASSERT_TRUE(app.startSync());
    ASSERT_TRUE(app.waitForSyncEnd());
    EXPECT_EQ("a", readBytes(app.target + L"\\shared\\a.txt"));
    EXPECT_EQ("b", readBytes(app.target + L"\\shared\\deep\\b.txt"));
    EXPECT_TRUE(fileExists(app.target + L"\\extra.txt"));

    lock.release();
    ASSERT_TRUE(app.startSync());
    ASSERT_TRUE(app.waitForSyncEnd());
    EXPECT_EQ("", treeDifferences(app.source(), app.target));
    ASSERT_TRUE(app.close());
    EXPECT_TRUE(contains(app.logFileLines(), kSourceUnreadable + app.source() + kSourceUnreadableEnd));
}

}  // namespace
