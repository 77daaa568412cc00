// The name one installation's instances share: the same for every spelling of
// the folder, another for another folder; and the claim that a second start
// of the same folder cannot make.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "app/SingleInstance.h"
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
