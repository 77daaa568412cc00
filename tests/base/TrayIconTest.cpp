// The tray icon's working-icon state machine, sampled as the tray-icon thread
// does every two seconds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/BaseTexts.h"
#include "base/HeldDeletions.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "support/TestSupport.h"

namespace {

// One icon for the whole suite: removing an icon takes Wine's notification
// area about two seconds.
struct TrayIcon : ::testing::Test {
    static HWND window;
    static void SetUpTestSuite() {
        window = CreateWindowExW(0, L"STATIC", L"tray test", 0, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        addTrayIcon(window);
    }
    static void TearDownTestSuite() {
        removeTrayIcon();
        DestroyWindow(window);
    }
    void SetUp() override {
        initialiseStateFlags();
        setTrayIcon(IconNormal);
    }
    void TearDown() override { initialiseStateFlags(); }
};
HWND TrayIcon::window = nullptr;

TEST_F(TrayIcon, EveryIconChangeIsShownAndClearsTheWorkingFlag) {
    EXPECT_TRUE(trayIconAdded());
    for (int icon : {IconWorking, IconSimulation, IconTargetMissing, IconSynchronizing, IconNormal}) {
        workingIconShown = true;
        setTrayIcon(icon);
        EXPECT_EQ(icon, shownTrayIconId());
        EXPECT_FALSE(workingIconShown);
    }
}

TEST_F(TrayIcon, WorkingIconWhileWorkingThenBlueWhateverCameBefore) {
    setTrayIcon(IconSimulation);
    working = true;
    trayIconStep();
    EXPECT_EQ(IconWorking, shownTrayIconId());
    EXPECT_TRUE(workingIconShown);
    trayIconStep();  // still working: nothing changes
    EXPECT_EQ(IconWorking, shownTrayIconId());

    working = false;
    trayIconStep();
    EXPECT_EQ(IconNormal, shownTrayIconId());  // not the cyan icon of before
    EXPECT_FALSE(workingIconShown);
}

TEST_F(TrayIcon, AnIconChangeWhileWorkingIsNotTakenBackByTheThread) {
    working = true;
    trayIconStep();
    setTrayIcon(IconTargetMissing);
    EXPECT_FALSE(workingIconShown);
    working = false;
    trayIconStep();
    EXPECT_EQ(IconTargetMissing, shownTrayIconId());
}

DWORD WINAPI showGreyIcon(void*) {
    setTrayIcon(IconTargetMissing);
    return 0;
}

// A sample of the tray-icon thread while another thread's icon change waits
// for the record (here: the sample runs while the record is held, and the
// change comes in meanwhile). The record is held through the program's own
// way in: the tip source, which composes the tooltip with the record held.
HANDLE changer = nullptr;
void sampleWhileAChangeWaits(int, wchar_t*, size_t) {
    if (changer) return;  // only the first tip: the change composes one too
    changer = CreateThread(nullptr, 0, showGreyIcon, nullptr, 0, nullptr);
    // The change is blocked on the record by now (a wrong order of its
    // steps would have cleared the flag already).
    waitFor([] { return !workingIconShown; }, 500);
    trayIconStep();
}

TEST_F(TrayIcon, AnIconChangeWaitingForTheRecordIsNotUndoneByTheNextSamples) {
    working = true;
    trayIconStep();
    ASSERT_TRUE(workingIconShown);
    changer = nullptr;
    setTrayTipSource(sampleWhileAChangeWaits);
    refreshTrayTip();
    setTrayTipSource(nullptr);
    ASSERT_TRUE(changer);
    WaitForSingleObject(changer, 10000);
    CloseHandle(changer);
    EXPECT_EQ(IconTargetMissing, shownTrayIconId());
    working = false;
    trayIconStep();
    EXPECT_EQ(IconTargetMissing, shownTrayIconId()) << "the grey icon was replaced by the blue one";
}

TEST_F(TrayIcon, SampleEmptiesTheBalloon) {
    balloonTips = true;
    showBalloon(L"a line");
    EXPECT_STREQ(L"a line", balloonText().orEmpty());
    trayIconStep();
    EXPECT_TRUE(balloonText().isEmpty());
}

// While deletions wait the icon at rest is grey, also after the working
// icon and after a synchronization's; a balloon says so even with balloon
// tips off; once nothing waits, blue again.
TEST_F(TrayIcon, HeldDeletionsShowTheTargetsStateAndABalloon) {
    balloonTips = false;
    std::vector<HeldDeletion> deletions = {HeldDeletion{String(L"C:\\nowhere\\a"), String(), 1},
                                           HeldDeletion{String(L"C:\\nowhere\\b"), String(), 4}};
    holdDeletions(deletions, String(L"C:\\src"));
    EXPECT_EQ(IconTargetMissing, shownTrayIconId());
    std::wstring balloon = balloonText().orEmpty();
    std::wstring expected = std::wstring(kHeldBalloonBefore) + L"5" + kHeldBalloonAfter;
    ASSERT_GE(balloon.size(), expected.size());
    EXPECT_EQ(expected, balloon.substr(balloon.size() - expected.size()));

    working = true;
    trayIconStep();
    EXPECT_EQ(IconWorking, shownTrayIconId());
    working = false;
    trayIconStep();
    EXPECT_EQ(IconTargetMissing, shownTrayIconId());
    setTrayIcon(IconSynchronizing);
    setTrayIcon(IconNormal);  // the end of a synchronization
    EXPECT_EQ(IconTargetMissing, shownTrayIconId());

    // Held in simulation mode: the cyan icon stays.
    setTrayIcon(IconSimulation);
    simulation = true;
    holdDeletions(deletions, String(L"C:\\src"));
    EXPECT_EQ(IconSimulation, shownTrayIconId());
    simulation = false;
    EXPECT_EQ(5u, discardHeldDeletions());  // the same items held once
    EXPECT_FALSE(deletionsWaiting);
    EXPECT_EQ(IconNormal, shownTrayIconId());
}

}  // namespace
