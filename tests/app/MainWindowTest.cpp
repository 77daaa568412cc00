// The real main window, created in this process as the entry function does:
// its class, title, placement and header lines, hiding instead of closing,
// and the shutdown that its destruction runs.
#include <gtest/gtest.h>

#include <objbase.h>

#include "config/ExeFolder.h"
#include "base/Log.h"
#include "app/MainWindow.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "support/TestSupport.h"

namespace {

struct MainWindowTest : ::testing::Test {
    HWND window = nullptr;

    void SetUp() override {
        initialiseStateFlags();
        // No config.ini beside this program: the start-up creates the
        // template and goes on unconfigured, with no source folder.
        DeleteFileW(besideExe(L"config.ini").orEmpty());
        window = createMainWindow(GetModuleHandleW(nullptr));
        ASSERT_NE(nullptr, window);
        ShowWindow(window, SW_SHOWNORMAL);
        mainWindowRecord.shown = true;
    }

    void TearDown() override {
        if (IsWindow(window)) DestroyWindow(window);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        DeleteFileW(besideExe(L"config.ini").orEmpty());
        initialiseStateFlags();
    }

    std::wstring logLineAt(int index) {
        wchar_t text[2048] = {0};
        SendDlgItemMessageW(window, 201, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text));
        return text;
    }
};

TEST_F(MainWindowTest, ClassTitlePlacementAndHeaderLines) {
    wchar_t className[64] = {0};
    GetClassNameW(window, className, 64);
    EXPECT_STREQ(L"Quarnel", className);
    wchar_t title[64] = {0};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(L"Quarnel 1.8b", title);
    RECT placement;
    GetWindowRect(window, &placement);
    EXPECT_EQ(45, placement.left);
    EXPECT_EQ(100, placement.top);
    EXPECT_EQ(705, placement.right - placement.left);
    EXPECT_EQ(400, placement.bottom - placement.top);

    EXPECT_EQ(L"Quarnel 1.8b", logLineAt(0));
    EXPECT_EQ(L"by Ostrel", logLineAt(1));
    // Then the start-up's own lines, each with its timestamp.
    std::wstring third = logLineAt(2);
    EXPECT_NE(std::wstring::npos, third.find(L"--"));
    EXPECT_NE(std::wstring::npos, third.find(L"  Opening configurator file :"));
    EXPECT_TRUE(trayIconAdded());
    EXPECT_EQ(IconNormal, shownTrayIconId());
}

TEST_F(MainWindowTest, NewestLineStaysInViewWhenTheWindowIsSized) {
    HWND list = GetDlgItem(window, 201);
    for (int i = 0; i < 40; ++i) logLine(L"filling the list", LogInfo);
    for (int height : {400, 250, 600}) {
        SetWindowPos(window, nullptr, 0, 0, 705, height, SWP_NOMOVE | SWP_NOZORDER);
        LRESULT last = SendMessageW(list, LB_GETCOUNT, 0, 0) - 1;
        RECT item;
        RECT client;
        SendMessageW(list, LB_GETITEMRECT, last, reinterpret_cast<LPARAM>(&item));
        GetClientRect(list, &client);
        EXPECT_GE(item.top, 0) << "height " << height;
        EXPECT_LE(item.bottom, client.bottom) << "height " << height;
    }
}

TEST_F(MainWindowTest, CloseBoxAndMinimizeOnlyHide) {
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_FALSE(mainWindowRecord.shown);

    showMainWindow(true);
    EXPECT_TRUE(IsWindowVisible(window));
    ShowWindow(window, SW_MINIMIZE);
    pumpMessages();
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_FALSE(mainWindowRecord.shown);
}

TEST_F(MainWindowTest, ConfirmedCloseRunsTheShutdownAndPostsTheQuitMessage) {
    closeConfirmed = true;
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(exitRequested);
    EXPECT_FALSE(trayIconAdded());
    MSG message;
    ASSERT_TRUE(waitFor([&] { return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0; }, 2000));
    EXPECT_EQ(0u, message.wParam);
    // Silent from here on.
    logLine(L"after the end", LogInfo);
    EXPECT_TRUE(statusText().isEmpty());
}

TEST_F(MainWindowTest, StatusBandShowsTheLatestStatusLine) {
    logStatus(L"first status", LogInfo);
    logStatus(L"second status", LogInfo);
    UpdateWindow(window);
    String status = statusText();
    EXPECT_NE(nullptr, wcsstr(status.orEmpty(), L"  second status"));
    RECT band = statusBandRect(window);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(10, band.left);
    EXPECT_EQ(client.bottom - 30, band.top);
    EXPECT_EQ(client.right, band.right);
}

LOGFONTW fontOf(HWND control) {
    LOGFONTW font = {};
    HFONT handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (handle) GetObjectW(handle, sizeof font, &font);
    return font;
}

TEST_F(MainWindowTest, TheListAndTheProgressLineUseTheSystemsMessageFont) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    for (int id : {201, 202}) {
        LOGFONTW font = fontOf(GetDlgItem(window, id));
        EXPECT_STREQ(metrics.lfMessageFont.lfFaceName, font.lfFaceName) << "control " << id;
        EXPECT_EQ(metrics.lfMessageFont.lfHeight, font.lfHeight) << "control " << id;  // at 96 DPI here
    }
}

// Moved to a monitor of twice the DPI: the size the system suggests, the font
// twice as high, the band below the list twice as tall; and back.
TEST_F(MainWindowTest, ADpiChangeScalesTheWindowItsFontAndItsBands) {
    HWND list = GetDlgItem(window, 201);
    LONG height = fontOf(list).lfHeight;
    RECT suggested = {20, 30, 20 + 900, 30 + 640};  // (within this screen)
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    RECT placement;
    GetWindowRect(window, &placement);
    EXPECT_EQ(20, placement.left);
    EXPECT_EQ(900, placement.right - placement.left);
    EXPECT_EQ(640, placement.bottom - placement.top);
    EXPECT_EQ(2 * height, fontOf(list).lfHeight);
    EXPECT_EQ(2 * height, fontOf(GetDlgItem(window, 202)).lfHeight);
    RECT client, line;
    GetClientRect(window, &client);
    EXPECT_EQ(client.bottom - 60, statusBandRect(window).top);
    GetWindowRect(GetDlgItem(window, 202), &line);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&line), 2);
    EXPECT_EQ(client.bottom - 120, line.top);  // the progress line above the band
    EXPECT_EQ(client.bottom - 60, line.bottom);

    RECT back = {45, 100, 45 + 705, 100 + 400};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
    EXPECT_EQ(height, fontOf(list).lfHeight);
    GetClientRect(window, &client);
    EXPECT_EQ(client.bottom - 30, statusBandRect(window).top);
}

// The homepage command hands the address to the shell, which may do its work
// through COM: the UI thread has its apartment from the start.
TEST_F(MainWindowTest, TheUiThreadHasASingleThreadedApartmentForTheShell) {
    HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(again)) CoUninitialize();
    EXPECT_EQ(RPC_E_CHANGED_MODE, again);
}

}  // namespace
