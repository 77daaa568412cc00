// The started program and names at the edges of Windows: names ending in a
// dot or a blank, reserved device names, a path past 260 characters, empty,
// hidden and system files. Each is mirrored live under its exact name, given
// a new name and deleted, and a synchronization leaves the target equal to
// the source; the program stays responsive throughout.
#include <gtest/gtest.h>

#include "e2e/Installation.h"
#include "app/AppTexts.h"
#include "support/TestSupport.h"

namespace {

std::wstring longForm(const std::wstring& path) { return L"\\\\?\\" + path; }

TEST(BadInputEndToEnd, OddNamesAreMirroredLiveAndSynchronized) {
    Installation app(L"e2e-badinput");
    app.writeConfig();
    std::wstring deep = app.source();
    for (int level = 0; deep.size() < 320; ++level) deep += L"\\level " + std::to_wstring(level) + L" " + std::wstring(60, L'ж');
    makeFolder(deep);
    ASSERT_TRUE(app.start());

    const wchar_t* names[] = {L"ends in a dot.", L"ends in a blank ", L"CON", L"nul.txt", L"AUX.log"};
    for (const wchar_t* name : names) writeBytes(app.source() + L"\\" + name, narrow(name));
    writeBytes(app.source() + L"\\empty", "");
    writeBytes(app.source() + L"\\hidden system.txt", "hs");
    SetFileAttributesW(longForm(app.source() + L"\\hidden system.txt").c_str(),
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    CreateDirectoryW(longForm(app.source() + L"\\folder dot.").c_str(), nullptr);
    writeBytes(app.source() + L"\\folder dot.\\inside blank ", "inside");
    writeBytes(deep + L"\\deep PRN", "deep");
    EXPECT_EQ("", waitForSameTree(app.sources, app.target, 20000));

    ASSERT_TRUE(MoveFileW(longForm(app.source() + L"\\ends in a dot.").c_str(),
                          longForm(app.source() + L"\\LPT1").c_str()));
    ASSERT_TRUE(MoveFileW(longForm(app.source() + L"\\CON").c_str(),
                          longForm(deep + L"\\moved dot.").c_str()));
    ASSERT_TRUE(DeleteFileW(longForm(app.source() + L"\\ends in a blank ").c_str()));
    EXPECT_EQ("", waitForSameTree(app.sources, app.target, 20000));

    // What live mirroring missed or got wrong, the synchronization puts right.
    ASSERT_TRUE(app.startSync());
    ASSERT_TRUE(app.waitForSyncEnd());
    EXPECT_EQ("", treeDifferences(app.source(), app.target));
    EXPECT_EQ(GetFileAttributesW(longForm(app.source() + L"\\hidden system.txt").c_str()),
              GetFileAttributesW(longForm(app.target + L"\\hidden system.txt").c_str()));
    ASSERT_TRUE(app.close());
}

}  // namespace
