// The tray icon's clicks and the popup menu's commands, driven through the
// real main window (started from a config.ini beside the test program), with
// the confirmation boxes answered by the test.
#include <gtest/gtest.h>

#include <vector>

#include "base/HeldDeletions.h"
#include "base/Log.h"
#include "app/MainWindow.h"
#include "app/MenuTexts.h"
#include "app/AppTexts.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "app/TrayMenu.h"
#include "base/WorkerThread.h"
#include "support/TestSupport.h"
#include "sync/SyncControl.h"
#include "sync/SyncTexts.h"

namespace {

std::wstring besideTestProgram(const wchar_t* name) {
    wchar_t path[2048] = {};
    GetModuleFileNameW(nullptr, path, 2047);
    std::wstring own = path;
    return own.substr(0, own.rfind(L'\\') + 1) + name;
}

struct TrayMenu : ::testing::Test {
    TempFolder folder{L"traymenu"};
    std::wstring source = folder / L"source";
    std::wstring target = folder / L"target";
    std::wstring configPath = besideTestProgram(L"config.ini");
    std::wstring banlistPath = besideTestProgram(L"banlist.ban");

    // Files written before the window starts its monitoring: only a
    // synchronization brings them over.
    virtual int sourceFiles() { return 0; }
    // Entries that match nothing but make every copy decision slower.
    virtual int exclusionEntries() { return 0; }

    void SetUp() override {
        initialiseStateFlags();
        fillSource(sourceFiles());
        makeFolder(source);
        makeFolder(target);
        std::wstring banlist;
        for (int i = 0; i < exclusionEntries(); ++i) {
            banlist += L"C:\\nowhere\\folder" + std::to_wstring(i) + L"\\\r\n";
        }
        if (!banlist.empty()) writeUtf16File(banlistPath, banlist);
        writeUtf16File(configPath, L"source=" + source + L"\r\ndest=" + target +
                                       L"\r\nkeepdirname=no\r\nsync=no\r\nstartup=no\r\nexclude=" +
                                       (banlist.empty() ? L"no" : L"yes") + L"\r\n");
        ASSERT_TRUE(createMainWindow(GetModuleHandleW(nullptr)));
        ASSERT_TRUE(syncRecord);
        showMainWindow(false);
        pumpMessages();
    }
    void TearDown() override {
        if (mainWindow && IsWindow(mainWindow)) {
            closeConfirmed = true;
            DestroyWindow(mainWindow);
        }
        pumpMessages();
        DeleteFileW(configPath.c_str());
        DeleteFileW(banlistPath.c_str());
        DeleteFileW(besideTestProgram(L"log.txt").c_str());
        setHeldDeletionsFile(String());  // the start-up set it beside the test program
        DeleteFileW(besideTestProgram(L"held.txt").c_str());
        initialiseStateFlags();
    }
    void command(WORD id) { SendMessageW(mainWindow, WM_COMMAND, id, 0); }
    void click(LPARAM mouseMessage) { SendMessageW(mainWindow, kTrayCallbackMessage, 0, mouseMessage); }
    // The command's box, answered with `button`; returns its text.
    std::wstring answered(WORD id, const wchar_t* caption, int button) {
        BoxAnswerer answer(caption, button);
        command(id);
        EXPECT_TRUE(answer.join()) << "no box " << narrow(caption);
        return answer.text;
    }
    void fillSource(int files) {
        makeFolder(source);
        for (int i = 0; i < files; ++i) {
            std::wstring sub = source + L"\\d" + std::to_wstring(i % 20);
            makeFolder(sub);
            writeBytes(sub + L"\\f" + std::to_wstring(i) + L".txt", "x");
        }
    }
};

TEST_F(TrayMenu, LeftClicksAndTheShowHideCommandToggleTheWindow) {
    click(WM_LBUTTONUP);
    EXPECT_TRUE(mainWindowRecord.shown);
    EXPECT_TRUE(IsWindowVisible(mainWindow));
    // A double click delivers up, double click, up: three toggles.
    click(WM_LBUTTONUP);
    click(WM_LBUTTONDBLCLK);
    click(WM_LBUTTONUP);
    EXPECT_FALSE(mainWindowRecord.shown);
    EXPECT_FALSE(IsWindowVisible(mainWindow));
    click(WM_MOUSEMOVE);
    click(WM_RBUTTONDOWN);  // the menu waits for the release
    EXPECT_FALSE(mainWindowRecord.shown);
    command(CmdShowHide);
    EXPECT_TRUE(IsWindowVisible(mainWindow));
    command(CmdShowHide);
    EXPECT_FALSE(IsWindowVisible(mainWindow));
}

// What the menu thread sees while the popup menu is open.
struct OpenMenu {
    std::vector<std::wstring> texts;
    std::vector<UINT> ids;
    RECT place;
    bool found = false;
};

DWORD WINAPI chooseBalloonItem(void* parameter) {
    OpenMenu* seen = static_cast<OpenMenu*>(parameter);
    HWND popup = nullptr;
    waitFor([&] { return (popup = FindWindowW(L"#32768", nullptr)) && IsWindowVisible(popup); }, 10000);
    if (!popup) return 0;
    seen->found = true;
    GetWindowRect(popup, &seen->place);
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
    for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        GetMenuStringW(menu, i, text, 127, MF_BYPOSITION);
        seen->texts.push_back(text);
        seen->ids.push_back(GetMenuItemID(menu, i));
    }
    // Down three times reaches the third item; Enter chooses it.
    for (int i = 0; i < 3; ++i) PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
    if (!waitFor([&] { return !IsWindowVisible(popup); }, 5000)) {
        PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    return 0;
}

// The release of the right button, and the menu key, as the shell sends them.
TEST_F(TrayMenu, ARightClickOrTheMenuKeyOpensTheSixItemMenuAtTheCursor) {
    bool balloons = false;
    for (LPARAM opening : {static_cast<LPARAM>(WM_RBUTTONUP), static_cast<LPARAM>(WM_CONTEXTMENU)}) {
        SetCursorPos(300, 250);
        OpenMenu seen;
        HANDLE helper = CreateThread(nullptr, 0, chooseBalloonItem, &seen, 0, nullptr);
        click(opening);  // returns when the menu has closed
        WaitForSingleObject(helper, 20000);
        CloseHandle(helper);
        pumpMessages();

        ASSERT_TRUE(seen.found) << "opened by " << opening;
        EXPECT_EQ((std::vector<std::wstring>{kMenuShowHide, kMenuSimulation, kMenuBalloons, kMenuSync,
                                             kMenuHomepage, kMenuClose}),
                  seen.texts);
        EXPECT_EQ((std::vector<UINT>{CmdShowHide, CmdSimulation, CmdBalloons, CmdSync, CmdHomepage,
                                     CmdClose}),
                  seen.ids);
        EXPECT_EQ(300, seen.place.left);
        EXPECT_EQ(250, seen.place.top);
        balloons = !balloons;
        EXPECT_EQ(balloons, balloonTips.load());  // the third item was chosen
    }
}

TEST_F(TrayMenu, TheBalloonCommandTogglesWithoutAMessage) {
    command(CmdBalloons);
    EXPECT_TRUE(balloonTips);
    command(CmdBalloons);
    EXPECT_FALSE(balloonTips);
}

TEST_F(TrayMenu, TheSimulationSwitchTogglesWithItsIconsAndIsRefusedWhileASyncIsRequested) {
    command(CmdSimulation);
    EXPECT_TRUE(simulation);
    EXPECT_EQ(IconSimulation, shownTrayIconId());
    command(CmdSimulation);
    EXPECT_FALSE(simulation);
    EXPECT_EQ(IconNormal, shownTrayIconId());

    syncRequested = true;
    for (bool before : {false, true}) {
        simulation = before;
        EXPECT_EQ(kSimulationRefusedDuringSync, answered(CmdSimulation, kMessageCaption, IDOK));
        EXPECT_EQ(before, simulation);
    }
}

TEST_F(TrayMenu, CloseAsksFirstAndCancelKeepsTheProgram) {
    EXPECT_EQ(kConfirmClose, answered(CmdClose, kConfirmCaption, IDCANCEL));
    EXPECT_TRUE(IsWindow(mainWindow));
    EXPECT_FALSE(closeConfirmed);
    EXPECT_EQ(kConfirmClose, answered(CmdClose, kConfirmCaption, IDOK));
    EXPECT_TRUE(closeConfirmed);
    EXPECT_FALSE(IsWindow(mainWindow));
    EXPECT_TRUE(exitRequested);  // the shutdown sequence ran
}

struct TrayMenuWithFiles : TrayMenu {
    int sourceFiles() override { return 4000; }
    bool allCopied() {
        for (int i = 0; i < 4000; i += 397) {
            if (!fileExists(target + L"\\d" + std::to_wstring(i % 20) + L"\\f" + std::to_wstring(i) + L".txt")) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(TrayMenuWithFiles, StartAsksFirstAndARunThenBringsTheTargetUpToDate) {
    EXPECT_EQ(kConfirmStartSync, answered(CmdSync, kConfirmCaption, IDCANCEL));
    EXPECT_FALSE(syncRecord->running);
    EXPECT_FALSE(syncRequested);
    EXPECT_FALSE(fileExists(target + L"\\d0"));

    EXPECT_EQ(kConfirmStartSync, answered(CmdSync, kConfirmCaption, IDOK));
    ASSERT_TRUE(waitFor([] { return !syncRecord->running; }, 60000));
    EXPECT_TRUE(allCopied());
    std::wstring status = statusText().orEmpty();
    EXPECT_EQ(kSyncCompleted, status.substr(status.size() - wcslen(kSyncCompleted)));
    EXPECT_FALSE(simulation);
    EXPECT_FALSE(syncRequested);
}

TEST_F(TrayMenu, NoStartInSimulationMode) {
    simulation = true;
    EXPECT_EQ(kSyncRefusedInSimulation, answered(CmdSync, kMessageCaption, IDOK));
    EXPECT_FALSE(syncRecord->running);
    EXPECT_FALSE(syncRequested);
}

// A real run over a few thousand files is still going while the test works
// the menu: simulation refused, stop cancelled, then stop confirmed. A long
// exclusion list keeps it going for a while.
struct TrayMenuWithLongRun : TrayMenuWithFiles {
    int exclusionEntries() override { return 3000; }
};

TEST_F(TrayMenuWithLongRun, WhileARunIsGoingSimulationIsRefusedAndStopAsksFirst) {
    answered(CmdSync, kConfirmCaption, IDOK);
    ASSERT_TRUE(syncRecord->running) << "the run ended before the test could use the menu";
    EXPECT_EQ(kSimulationRefusedDuringSync, answered(CmdSimulation, kMessageCaption, IDOK));
    EXPECT_EQ(kConfirmStopSync, answered(CmdSync, kConfirmCaption, IDCANCEL));
    EXPECT_TRUE(syncRequested);
    EXPECT_EQ(kConfirmStopSync, answered(CmdSync, kConfirmCaption, IDOK));
    EXPECT_FALSE(syncRequested);
    ASSERT_TRUE(waitFor([] { return !syncRecord->running; }, 30000));
    EXPECT_FALSE(simulation);
    EXPECT_EQ(IconNormal, shownTrayIconId());
    EXPECT_FALSE(allCopied());  // the stop came well before the end
}

// Winding down: the stop was requested, the run's thread has not ended yet.
// The thread here is held at that point until the test lets it go.
HANDLE releaseRun = nullptr;
int heldRun(void*) {
    WaitForSingleObject(releaseRun, 30000);
    return 0;
}

TEST_F(TrayMenu, WhileARunWindsDownStopIsStillOfferedAndSimulationIsAccepted) {
    WorkerThread* realRecord = syncRecord;
    releaseRun = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    syncRecord = newWorkerThread(heldRun, nullptr);
    syncRequested = true;
    startWorker(syncRecord);
    EXPECT_EQ(kConfirmStopSync, answered(CmdSync, kConfirmCaption, IDOK));
    EXPECT_FALSE(syncRequested);
    EXPECT_NE(std::wstring::npos, std::wstring(statusText().orEmpty()).find(kSyncStopping));

    EXPECT_EQ(kConfirmStopSync, answered(CmdSync, kConfirmCaption, IDCANCEL));
    command(CmdSimulation);
    EXPECT_TRUE(simulation);
    command(CmdSimulation);
    EXPECT_FALSE(simulation);

    SetEvent(releaseRun);
    ASSERT_TRUE(waitFor([] { return !syncRecord->running; }, 10000));
    EXPECT_EQ(kConfirmStartSync, answered(CmdSync, kConfirmCaption, IDCANCEL));
    CloseHandle(releaseRun);
    syncRecord = realRecord;
}

//--- held deletions

// Three files of the target held for deletion.
void holdThree(const std::wstring& source, const std::wstring& target) {
    std::vector<HeldDeletion> deletions;
    for (int i = 0; i < 3; ++i) {
        std::wstring item = target + L"\\held" + std::to_wstring(i) + L".txt";
        writeBytes(item, "h");
        deletions.push_back(HeldDeletion{String(item.c_str()), String((source + L"\\held" + std::to_wstring(i) + L".txt").c_str()), 1});
    }
    holdDeletions(deletions, String(source.c_str()));
}

bool heldThreeThere(const std::wstring& target) {
    for (int i = 0; i < 3; ++i) {
        if (!fileExists(target + L"\\held" + std::to_wstring(i) + L".txt")) return false;
    }
    return true;
}

bool heldThreeGone(const std::wstring& target) {
    for (int i = 0; i < 3; ++i) {
        if (fileExists(target + L"\\held" + std::to_wstring(i) + L".txt")) return false;
    }
    return true;
}

struct TrayMenuWithHeldDeletions : TrayMenu {
    void SetUp() override {
        TrayMenu::SetUp();
        holdThree(source, target);
    }
    void TearDown() override {
        discardHeldDeletions();
        TrayMenu::TearDown();
    }
    bool heldFilesThere() { return heldThreeThere(target); }
    std::vector<std::wstring> menuTexts() {
        OpenMenu seen;
        HANDLE helper = CreateThread(nullptr, 0, chooseBalloonItem, &seen, 0, nullptr);
        click(WM_RBUTTONUP);  // the menu opens on the release, as the shell sends it
        WaitForSingleObject(helper, 20000);
        CloseHandle(helper);
        pumpMessages();
        balloonTips = false;  // the helper chose the third item
        return seen.texts;
    }
};

TEST_F(TrayMenuWithHeldDeletions, TheMenuHasTheTwoItemsOnlyWhileDeletionsWait) {
    EXPECT_EQ((std::vector<std::wstring>{kMenuShowHide, kMenuSimulation, kMenuBalloons, kMenuSync,
                                         kMenuApplyHeld, kMenuDiscardHeld, kMenuHomepage, kMenuClose}),
              menuTexts());
    EXPECT_EQ(IconTargetMissing, shownTrayIconId());  // the target's state while they wait
    command(CmdDiscardHeld);  // no question: nothing is lost
    EXPECT_EQ(0u, heldItemCount());
    EXPECT_TRUE(heldFilesThere());
    EXPECT_EQ(IconNormal, shownTrayIconId());
    EXPECT_EQ((std::vector<std::wstring>{kMenuShowHide, kMenuSimulation, kMenuBalloons, kMenuSync,
                                         kMenuHomepage, kMenuClose}),
              menuTexts());
}

TEST_F(TrayMenuWithHeldDeletions, ApplyAsksFirstThenDeletes) {
    std::wstring question = std::wstring(kConfirmApplyBefore) + L"3" + kConfirmApplyAfter;
    EXPECT_EQ(question, answered(CmdApplyHeld, kConfirmCaption, IDCANCEL));
    EXPECT_EQ(3u, heldItemCount());
    EXPECT_TRUE(heldFilesThere());
    EXPECT_EQ(question, answered(CmdApplyHeld, kConfirmCaption, IDOK));
    ASSERT_TRUE(waitFor([&] { return !applyHeldRecord->running && heldItemCount() == 0; }, 20000));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(fileExists(target + L"\\held" + std::to_wstring(i) + L".txt"));
    EXPECT_EQ(IconNormal, shownTrayIconId());
    EXPECT_FALSE(deletionsWaiting);
}

TEST_F(TrayMenuWithHeldDeletions, ApplyIsRefusedInSimulationAndDuringARun) {
    simulation = true;
    EXPECT_EQ(kApplyRefusedInSimulation, answered(CmdApplyHeld, kMessageCaption, IDOK));
    simulation = false;
    WorkerThread* realRecord = syncRecord;
    releaseRun = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    syncRecord = newWorkerThread(heldRun, nullptr);
    startWorker(syncRecord);
    EXPECT_EQ(kApplyRefusedDuringSync, answered(CmdApplyHeld, kMessageCaption, IDOK));
    SetEvent(releaseRun);
    ASSERT_TRUE(waitFor([] { return !syncRecord->running; }, 10000));
    CloseHandle(releaseRun);
    syncRecord = realRecord;
    EXPECT_EQ(3u, heldItemCount());
    EXPECT_TRUE(heldFilesThere());
}

// While the held deletions are applied no run starts: the menu's start is
// refused with its box, and a run the program asks for (an overflow's, the
// launch's) starts once the apply has ended. The apply here waits until the
// test lets it go.
HANDLE releaseApply = nullptr;
int applyWhenReleased(void* parameter) {
    WaitForSingleObject(releaseApply, 30000);
    return applyHeldThread(parameter);
}

TEST_F(TrayMenuWithHeldDeletions, WhileTheHeldDeletionsAreAppliedNoRunStarts) {
    WorkerThread* realRecord = applyHeldRecord;
    releaseApply = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    applyHeldRecord = newWorkerThread(applyWhenReleased, nullptr);
    answered(CmdApplyHeld, kConfirmCaption, IDOK);
    ASSERT_TRUE(applyingHeldDeletions());
    EXPECT_EQ(kSyncRefusedWhileApplying, answered(CmdSync, kMessageCaption, IDOK));
    EXPECT_FALSE(startVerification());
    EXPECT_FALSE(startSourceSynchronization(0));
    requestSynchronization();  // as an overflow asks
    EXPECT_FALSE(syncRecord->running);
    EXPECT_TRUE(heldFilesThere());

    SetEvent(releaseApply);
    EXPECT_TRUE(waitFor([&] { return !applyingHeldDeletions() && heldThreeGone(target); }, 20000));
    // Then the run that was asked for meanwhile.
    EXPECT_TRUE(waitFor([] {
        std::wstring status = statusText().orEmpty();
        return !syncRecord->running && status.size() >= wcslen(kSyncCompleted) &&
               status.substr(status.size() - wcslen(kSyncCompleted)) == kSyncCompleted;
    }, 30000));
    CloseHandle(releaseApply);
    applyHeldRecord = realRecord;
}

// A quiet-time verification, which the user never asked for, does not refuse
// the apply: it is stopped, and the apply goes once it has ended.
struct TrayMenuWithHeldDeletionsAndALongVerification : TrayMenuWithLongRun {
    void SetUp() override {
        TrayMenuWithLongRun::SetUp();
        holdThree(source, target);
    }
    void TearDown() override {
        discardHeldDeletions();
        TrayMenuWithLongRun::TearDown();
    }
};

TEST_F(TrayMenuWithHeldDeletionsAndALongVerification, ApplyStopsAVerificationAndGoesOnceItHasEnded) {
    ASSERT_TRUE(startVerification());
    ASSERT_TRUE(syncRecord->running);
    std::wstring question = std::wstring(kConfirmApplyBefore) + L"3" + kConfirmApplyAfter;
    EXPECT_EQ(question, answered(CmdApplyHeld, kConfirmCaption, IDOK));
    ASSERT_TRUE(waitFor([&] { return !applyHeldRecord->running && heldItemCount() == 0; }, 60000));
    EXPECT_FALSE(syncRecord->running);
    EXPECT_TRUE(heldThreeGone(target));
    EXPECT_FALSE(allCopied());  // stopped well before its end
}

}  // namespace
