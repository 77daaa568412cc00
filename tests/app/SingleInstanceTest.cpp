// The name one installation's instances share: the same for every spelling of
// the folder (a drive mapped to it too), another for another folder; the
// claim that a second start of the same folder cannot make, and a name held
// by another installation passed by.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "app/SingleInstance.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"

namespace {

std::wstring textOf(const String& text) { return std::wstring(text.orEmpty(), text.length()); }

std::wstring shortName(const std::wstring& path) {
    wchar_t buffer[1024] = {};
    DWORD length = GetShortPathNameW(path.c_str(), buffer, 1024);
    return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

TEST(SingleInstance, EverySpellingOfTheFolderGivesOneName) {
    TempFolder root(L"instance");
    std::wstring folder = root / L"Installation Folder";
    makeFolder(folder);
    makeFolder(root / L"Installation Folder 2");
    std::wstring name = textOf(instanceName(folder.c_str()));
    EXPECT_EQ(0u, name.find(L"Local\\Quarnel-"));  // the session's namespace
    EXPECT_EQ(name, textOf(instanceName((root.path + L"\\INSTALLATION folder").c_str())));
    std::wstring spelling = shortName(folder);
    if (!spelling.empty() && spelling != folder) {
        EXPECT_EQ(name, textOf(instanceName(spelling.c_str())));
    }
    EXPECT_NE(name, textOf(instanceName((root / L"Installation Folder 2").c_str())));
}

// A drive mapped to the folder after one spelling was named: the name is
// the folder's, not that of the path the drives resolve it to.
TEST(SingleInstance, AMappedDriveNamesTheSameInstallation) {
    TempFolder root(L"instance");
    std::wstring folder = root / L"mapped";
    makeFolder(folder + L"\\inside");
    std::wstring before = textOf(instanceName(folder.c_str()));
    MappedDrive mapped = mapDrive(folder, L"inside");
    if (mapped.drive.empty()) GTEST_SKIP() << "no drive could be mapped here";
    EXPECT_EQ(before, textOf(instanceName((mapped.drive + L"\\").c_str())));
    EXPECT_EQ(before, textOf(instanceName(folder.c_str())));
    EXPECT_TRUE(claimInstance(folder.c_str()));
    EXPECT_FALSE(claimInstance((mapped.drive + L"\\").c_str()));
    unmapDrive(mapped);
}

// Under Wine a folder answers as a share \\server\share through a link in
// the prefix's dosdevices\unc folder; "" where none can be made (Windows,
// where sharing a folder needs an administrator).
struct Share {
    std::wstring path;      // \\server\share\ or empty
    std::wstring linkHome;  // the server's folder under dosdevices\unc
};

Share shareOf(const std::wstring& folder, const std::wstring& probe) {
    std::wstring driveC = unixPath(L"C:\\");  // <prefix>/drive_c/
    std::wstring target = unixPath(folder);
    if (driveC.empty() || target.empty()) return Share{};
    Share share{L"\\\\quarnel-instance-test\\share\\", driveC + L"../dosdevices/unc/quarnel-instance-test"};
    // One command: a Linux program started from Wine gives no handle to wait on.
    runLinux(L"/bin/sh -c \"mkdir -p '" + share.linkHome + L"' && ln -sfn '" + target + L"' '" + share.linkHome +
                 L"/share'\"",
             L"C:\\");
    if (!waitFor([&] { return folderExists(share.path + probe); }, 5000)) share.path.clear();
    return share;
}

void removeShare(const Share& share) {
    if (share.linkHome.empty()) return;
    runLinux(L"/bin/sh -c \"rm -f '" + share.linkHome + L"/share' && rmdir '" + share.linkHome + L"'\"", L"C:\\");
    waitFor([&] { return !folderExists(L"\\\\quarnel-instance-test\\share\\"); }, 5000);
}

TEST(SingleInstance, AShareOfTheFolderNamesTheSameInstallation) {
    TempFolder root(L"instance");
    std::wstring folder = root / L"shared";
    makeFolder(folder + L"\\inside");
    Share share = shareOf(folder, L"inside");
    if (share.path.empty()) {
        removeShare(share);
        GTEST_SKIP() << "no share of a local folder can be made here";
    }
    EXPECT_EQ(textOf(instanceName(folder.c_str())), textOf(instanceName(share.path.c_str())));
    EXPECT_TRUE(claimInstance(folder.c_str()));
    EXPECT_FALSE(claimInstance(share.path.c_str()));
    removeShare(share);
}

// A name held by an installation in another folder (two file systems may
// give two folders one index under Wine): the claim takes the next name, and
// that one is then this folder's.
TEST(SingleInstance, ANameHeldByAnotherInstallationIsPassedBy) {
    TempFolder root(L"instance");
    makeFolder(root / L"mine");
    makeFolder(root / L"other");
    std::wstring name = textOf(instanceName((root / L"mine").c_str()));
    HANDLE held = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(InstanceRecord),
                                     name.c_str());
    ASSERT_TRUE(held);
    ASSERT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    InstanceRecord* record = static_cast<InstanceRecord*>(MapViewOfFile(held, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_TRUE(record);
    std::wstring other = root / L"other";
    wcsncpy(record->folder, other.c_str(), kInstanceFolderCharacters);
    record->processId = 4;
    record->filled = 1;

    EXPECT_TRUE(claimInstance((root / L"mine").c_str()));
    EXPECT_FALSE(claimInstance((root / L"MINE").c_str()));
    HANDLE next = OpenFileMappingW(FILE_MAP_READ, FALSE, (name + L"-1").c_str());
    EXPECT_TRUE(next) << "the next name was not taken";
    if (next) CloseHandle(next);
    UnmapViewOfFile(record);
    CloseHandle(held);
}

TEST(SingleInstance, AFolderIsClaimedOnce) {
    TempFolder root(L"instance");
    makeFolder(root / L"one");
    makeFolder(root / L"two");
    EXPECT_TRUE(claimInstance((root / L"one").c_str()));
    EXPECT_FALSE(claimInstance((root / L"one").c_str()));
    EXPECT_FALSE(claimInstance((root / L"ONE").c_str()));
    EXPECT_TRUE(claimInstance((root / L"two").c_str()));
}

}  // namespace
