// Names at the edges of what Windows allows, made through the \\?\ form: a
// name ending in a dot or a blank, reserved device names, paths longer than
// 260 characters, empty files, hidden and system files, and a file past
// 4 GiB. Live mirroring (real watcher and processor) copies, renames and
// deletes each under its exact name, and a synchronization brings a fresh
// target to the same state; the queue never stalls on any of them.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/Settings.h"
#include "mirror/EventProcessor.h"
#include "mirror/ProcessorPool.h"
#include "base/Deletion.h"
#include "base/ItemAccess.h"
#include "mirror/MirrorTexts.h"
#include "monitor/Monitoring.h"
#include "monitor/WatchedFolder.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"
#include "sync/DeleteSync.h"
#include "sync/FullSync.h"
#include "sync/SyncTexts.h"

namespace {

std::wstring longForm(const std::wstring& path) { return L"\\\\?\\" + path; }

// The names of one folder, exactly as listed.
std::vector<std::wstring> namesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((longForm(folder) + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

DWORD attributesOf(const std::wstring& path) { return GetFileAttributesW(longForm(path).c_str()); }

// A folder chain below `root` whose full path passes `length` characters.
std::wstring deepFolder(const std::wstring& root, size_t length) {
    std::wstring path = root;
    for (int level = 0; path.size() < length; ++level) {
        path += L"\\level " + std::to_wstring(level) + L" " + std::wstring(90, L'ж');
    }
    return path;
}

struct BadNames : ::testing::Test {
    TempFolder source{L"badnames-src"};
    TempFolder target{L"badnames-tgt"};

    void SetUp() override { configurePipelines({source.path}, target.path); }
    void TearDown() override { stopPipelines(); }

    static bool idle() {
        return waitFor([] {
            for (int i = 0; i < watchedFolderCount; ++i) {
                if (watchedFolders[i].queue->count() != 0) return false;
            }
            return !working;
        }, 30000);
    }
    bool sameNames(const std::wstring& relative) {
        return waitFor([&] { return namesIn(target / relative) == namesIn(source / relative); }, 20000);
    }
};

// Names the plain form would change: the dot or blank at the end is dropped,
// and CON, NUL.txt, AUX and LPT1 name devices.
const wchar_t* const kOddNames[] = {L"ends in a dot.", L"ends in a blank ", L"two dots..", L"CON",
                                    L"nul.txt", L"aux", L"LPT1", L"empty"};

TEST_F(BadNames, OddNamesAreMirroredLiveUnderTheirExactNames) {
    std::wstring deep = deepFolder(source.path, 300);
    makeFolder(deep);
    ASSERT_EQ(startMonitoringAndWait(processorPoolThread), 0);

    for (const wchar_t* name : kOddNames) {
        std::wstring bytes = std::wstring(L"content of ") + name;
        writeBytes(source / name, name == std::wstring(L"empty") ? "" : narrow(bytes));
    }
    CreateDirectoryW(longForm(source / L"folder dot.").c_str(), nullptr);
    writeBytes(source / L"folder dot.\\inside.txt", "inside");
    writeBytes(source / L"hidden.txt", "hidden");
    SetFileAttributesW(longForm(source / L"hidden.txt").c_str(),
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    writeBytes(deep + L"\\deep file.txt", "deep");

    ASSERT_TRUE(sameNames(L"")) << "target lacks some of the odd names";
    ASSERT_TRUE(idle());
    for (const wchar_t* name : kOddNames) {
        EXPECT_EQ(readBytes(source / name), readBytes(target / name)) << narrow(name);
        EXPECT_EQ(lastWriteTime(source / name), lastWriteTime(target / name)) << narrow(name);
    }
    EXPECT_EQ("inside", readBytes(target / L"folder dot.\\inside.txt"));
    EXPECT_EQ(attributesOf(source / L"hidden.txt"), attributesOf(target / L"hidden.txt"));
    std::wstring deepTarget = target.path + deep.substr(source.path.size());
    EXPECT_TRUE(waitFor([&] { return readBytes(deepTarget + L"\\deep file.txt") == "deep"; }, 15000));

    // Renames to and from such names, then deletes, all under the exact names.
    ASSERT_TRUE(MoveFileW(longForm(source / L"ends in a dot.").c_str(),
                          longForm(source / L"renamed blank ").c_str()));
    ASSERT_TRUE(MoveFileW(longForm(source / L"CON").c_str(), longForm(deep + L"\\PRN").c_str()));
    ASSERT_TRUE(sameNames(L""));
    EXPECT_TRUE(waitFor([&] { return readBytes(deepTarget + L"\\PRN") == "content of CON"; }, 15000));
    ASSERT_TRUE(DeleteFileW(longForm(source / L"nul.txt").c_str()));
    ASSERT_TRUE(DeleteFileW(longForm(source / L"renamed blank ").c_str()));
    ASSERT_TRUE(DeleteFileW(longForm(source / L"folder dot.\\inside.txt").c_str()));
    ASSERT_TRUE(RemoveDirectoryW(longForm(source / L"folder dot.").c_str()));
    removeTreeForTests(source / L"level 0 " + std::wstring(90, L'ж'));
    ASSERT_TRUE(sameNames(L""));
    EXPECT_TRUE(idle());
    EXPECT_FALSE(folderExists(target / L"level 0 " + std::wstring(90, L'ж')));
    EXPECT_FALSE(wasLogged(kBadRecord));
}

// The synchronization of the same kinds of names into an empty target, then
// its delete phase once they are gone from the source.
TEST_F(BadNames, OddNamesAreSynchronizedUnderTheirExactNames) {
    std::wstring deep = deepFolder(source.path, 1200);
    makeFolder(deep);
    for (const wchar_t* name : kOddNames) writeBytes(source / name, narrow(name));
    writeBytes(deep + L"\\deep CON", "deep");
    CreateDirectoryW(longForm(source / L"folder blank ").c_str(), nullptr);
    writeBytes(source / L"folder blank \\aux.txt", "aux");

    syncRequested = true;
    syncFolder(source.path.c_str(), source.path.c_str(), target.path.c_str());
    deleteSync(source.path.c_str(), target.path.c_str());
    EXPECT_EQ(namesIn(source.path), namesIn(target.path));
    for (const wchar_t* name : kOddNames) EXPECT_EQ(narrow(name), readBytes(target / name));
    std::wstring deepTarget = target.path + deep.substr(source.path.size());
    EXPECT_EQ("deep", readBytes(deepTarget + L"\\deep CON"));
    EXPECT_EQ("aux", readBytes(target / L"folder blank \\aux.txt"));

    for (const wchar_t* name : kOddNames) DeleteFileW(longForm(source / name).c_str());
    removeTreeForTests(source / L"folder blank ");
    removeTreeForTests(source / L"level 0 " + std::wstring(90, L'ж'));
    syncFolder(source.path.c_str(), source.path.c_str(), target.path.c_str());
    deleteSync(source.path.c_str(), target.path.c_str());
    EXPECT_EQ(std::vector<std::wstring>{}, namesIn(target.path));
}

// The rename fallback (the old name was never mirrored) copies the item under
// its exact new name.
TEST_F(BadNames, TheRenameFallbackKeepsTheExactNewName) {
    prepareFolders();
    const wchar_t* names[] = {L"renamed dot.", L"renamed blank ", L"CON", L"nul.txt"};
    for (const wchar_t* name : names) {
        writeBytes(source / name, narrow(name));
        appendEvent(watchedFolders[0], String((std::wstring(L"ren*never mirrored*") + name).c_str()));
        handleHeadRecord(watchedFolders[0]);
        std::wstring line = std::wstring(kFileStart) + target.path + L"\\never mirrored" + kRenamedTo +
                            target.path + L"\\" + name + kRenamedByCopying;
        EXPECT_TRUE(wasLogged(line)) << narrow(name);
        EXPECT_EQ(narrow(name), readBytes(target / name));
    }
    EXPECT_EQ(namesIn(source.path), namesIn(target.path));
}

// The deepest folder the file system allows below `root` (under Wine a Linux
// path has at most 4096 bytes, so no path comes near 32,000 characters).
std::wstring deepestFolder(const std::wstring& root) {
    std::wstring path = root;
    for (int level = 0;; ++level) {
        std::wstring next = path + L"\\level " + std::to_wstring(level) + L" " + std::wstring(100, L'x');
        if (!CreateDirectoryW(longForm(next).c_str(), nullptr)) return path;
        path = next;
    }
}

// A source path the file system allows whose target path it does not (the
// target folder's name is longer): the copy is refused with its error line,
// in the live mirroring and in the synchronization, and the queue goes on.
TEST_F(BadNames, ATargetPathPastTheFileSystemsLimitIsRefusedWithALoggedError) {
    std::wstring longTarget = target / std::wstring(120, L't');
    configurePipelines({source.path}, longTarget);
    makeFolder(longTarget);
    prepareFolders();
    std::wstring deep = deepestFolder(source.path);
    std::wstring name = L"f";
    writeBytes(deep + L"\\" + name, "deep");
    ASSERT_TRUE(fileExists(deep + L"\\" + name)) << "no file at " << deep.size() << " characters";
    std::wstring relative = deep.substr(source.path.size() + 1) + L"\\" + name;
    writeBytes(source / L"next.txt", "next");

    appendEvent(watchedFolders[0], String((L"cpy*" + relative).c_str()));
    appendEvent(watchedFolders[0], String(L"cpy*next.txt"));
    handleHeadRecord(watchedFolders[0]);
    handleHeadRecord(watchedFolders[0]);
    EXPECT_TRUE(wasLogged(std::wstring(kFileErrorStart) + source.path + L"\\" + relative + kNotCopiedIn +
                          longTarget + L"\\" + relative));
    EXPECT_EQ("next", readBytes(longTarget + L"\\next.txt"));
    EXPECT_EQ(0u, watchedFolders[0].queue->count());

    syncRequested = true;
    syncFolder(source.path.c_str(), source.path.c_str(), longTarget.c_str());
    EXPECT_TRUE(wasLogged(std::wstring(kCopyingTheFile) + source.path + L"\\" + relative + kCopyError));
}

// A late record for an item that is gone from the source (renamed or deleted
// meanwhile) leaves nothing behind in the target, and says nothing: there
// was nothing to copy.
TEST_F(BadNames, ALateRecordForAVanishedItemMakesNothingInTheTarget) {
    prepareFolders();
    appendEvent(watchedFolders[0], String(L"cpy*gone folder\\gone below\\gone.txt"));
    handleHeadRecord(watchedFolders[0]);
    EXPECT_EQ(std::vector<std::wstring>{}, loggedTexts());
    EXPECT_EQ(std::vector<std::wstring>{}, namesIn(target.path));
}

// A live delete of a folder tree with paths far past 260 characters.
TEST_F(BadNames, DeepTreesAreDeletedWhole) {
    std::wstring deep = deepFolder(target.path, 1500);
    makeFolder(deep);
    writeBytes(deep + L"\\a.txt", "a");
    prepareFolders();
    appendEvent(watchedFolders[0], String((L"del*level 0 " + std::wstring(90, L'ж')).c_str()));
    handleHeadRecord(watchedFolders[0]);
    EXPECT_EQ(std::vector<std::wstring>{}, namesIn(target.path));
}

// Past 4 GiB (sparse in the source; the copy writes it out): mirrored live,
// then found up to date by the synchronization.
TEST_F(BadNames, AFileLargerThan4GiBIsMirroredAndThenUpToDate) {
    const int64_t size = (int64_t(4) << 30) + 4096;
    ASSERT_EQ(startMonitoringAndWait(processorPoolThread), 0);
    std::wstring big = source / L"big.bin";
    HANDLE file = CreateFileW(longForm(big).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = size - 4;
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    DWORD written = 0;
    WriteFile(file, "tail", 4, &written, nullptr);  // the last bytes tell a whole copy
    CloseHandle(file);
    ASSERT_EQ(size, fileSize(big.c_str()));

    std::wstring copy = target / L"big.bin";
    EXPECT_TRUE(waitFor([&] { return wasLogged(std::wstring(kFileStart) + big + kCopiedEnd); }, 120000));
    EXPECT_EQ(size, fileSize(copy.c_str()));
    EXPECT_EQ(lastWriteTime(big), lastWriteTime(copy));
    HANDLE read = CreateFileW(longForm(copy).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(read, INVALID_HANDLE_VALUE);
    SetFilePointerEx(read, end, nullptr, FILE_BEGIN);
    char tail[4] = {0};
    DWORD got = 0;
    ReadFile(read, tail, 4, &got, nullptr);
    CloseHandle(read);
    EXPECT_EQ("tail", std::string(tail, got));

    logQueue().clear();
    syncRequested = true;
    syncFolder(source.path.c_str(), source.path.c_str(), target.path.c_str());
    EXPECT_FALSE(wasLogged(std::wstring(kUpdatingTheFile) + big + kCopyOk));
    EXPECT_FALSE(wasLogged(std::wstring(kCopyingTheFile) + big + kCopyError));
    EXPECT_TRUE(deleteTree(copy.c_str()));
}

}  // namespace
