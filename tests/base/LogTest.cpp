// The log: line layout, the outlets each flag turns on, the log list's
// cut-back and scroll extent, and lines logged from other threads.
#include <gtest/gtest.h>

#include <thread>

#include "base/Log.h"
#include "base/UiPosts.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "support/TestSupport.h"

namespace {

struct LayoutCase {
    WORD day, month, year, hour, minute, second;
    const wchar_t* expected;
};

TEST(LogLineLayout, NumbersWithoutLeadingZerosThenTwoBlanks) {
    const LayoutCase cases[] = {
        {5, 3, 2010, 9, 7, 3, L"5/3/2010--9:7:3  saved"},
        {1, 1, 2011, 0, 0, 5, L"1/1/2011--0:0:5  saved"},
        {31, 12, 2026, 23, 59, 59, L"31/12/2026--23:59:59  saved"},
    };
    for (const LayoutCase& c : cases) {
        SYSTEMTIME time = {};
        time.wDay = c.day;
        time.wMonth = c.month;
        time.wYear = c.year;
        time.wHour = c.hour;
        time.wMinute = c.minute;
        time.wSecond = c.second;
        EXPECT_STREQ(c.expected, formatLogLine(time, L"saved").orEmpty());
    }
}

// A top-level window with a log list (control 201), standing in for the main
// window so that the log's window work can be watched.
struct LogWindow : ::testing::Test {
    HWND window = nullptr;
    HWND list = nullptr;

    void SetUp() override {
        initialiseStateFlags();
        initialiseLog();
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = logTestProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QuarnelLogTest";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, L"QuarnelLogTest", L"log test", WS_OVERLAPPEDWINDOW, 0, 0, 705,
                                 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        list = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD | WS_VSCROLL | WS_HSCROLL, 0, 0, 700,
                               330, window, reinterpret_cast<HMENU>(201),
                               GetModuleHandleW(nullptr), nullptr);
        mainWindow = window;
    }

    void TearDown() override {
        mainWindow = nullptr;
        DestroyWindow(window);
        initialiseStateFlags();
        logQueue().clear();
    }

    static LRESULT CALLBACK logTestProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kPostedLogLine) {
            String* line = reinterpret_cast<String*>(lParam);
            addLogListLine(w, *line);
            delete line;
            return 0;
        }
        return DefWindowProcW(w, message, wParam, lParam);
    }

    int lineCount() { return static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); }

    std::wstring lineAt(int index) {
        wchar_t text[2048] = {0};
        SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text));
        return text;
    }
};

static bool endsWith(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(LogWindow, LineGoesToTheListAndToTheQueueOnlyWithLogToFile) {
    logLine(L"first", LogInfo);
    EXPECT_EQ(1, lineCount());
    EXPECT_TRUE(endsWith(lineAt(0), L"  first"));
    EXPECT_EQ(0u, logQueue().count());

    logToFile = true;
    logLine(L"second", LogError);
    ASSERT_EQ(1u, logQueue().count());
    EXPECT_EQ(lineAt(1), std::wstring(logQueue().get(0).orEmpty()));
}

TEST_F(LogWindow, NothingHappensOnceTheShutdownBegan) {
    logToFile = true;
    balloonTips = true;
    exitRequested = true;
    logLine(L"late", LogInfo);
    logStatus(L"late status", LogInfo);
    EXPECT_EQ(0, lineCount());
    EXPECT_EQ(0u, logQueue().count());
    EXPECT_TRUE(statusText().isEmpty());
}

TEST_F(LogWindow, StatusLineReplacesTheLastAndLeavesTheListAlone) {
    logStatus(L"one", LogInfo);
    logStatus(L"two", LogError);
    EXPECT_EQ(0, lineCount());
    EXPECT_TRUE(endsWith(statusText().orEmpty(), L"  two"));
}

TEST_F(LogWindow, ListIsCutBackToItsNewestLinePastIndex300) {
    for (int i = 0; i <= 300; ++i) logLine(L"line", LogInfo);
    ASSERT_EQ(301, lineCount());  // indexes 0..300 kept
    logLine(L"the 302nd", LogInfo);
    ASSERT_EQ(1, lineCount());
    EXPECT_TRUE(endsWith(lineAt(0), L"the 302nd"));
    logLine(L"next", LogInfo);
    EXPECT_EQ(2, lineCount());
}

TEST_F(LogWindow, HorizontalExtentOnlyForWideLinesAndOnlyGrows) {
    logLine(L"short", LogInfo);
    EXPECT_EQ(0, SendMessageW(list, LB_GETHORIZONTALEXTENT, 0, 0));
    logLine(std::wstring(400, L'W').c_str(), LogInfo);
    LRESULT wide = SendMessageW(list, LB_GETHORIZONTALEXTENT, 0, 0);
    EXPECT_GT(wide, 795);
    logLine(std::wstring(200, L'W').c_str(), LogInfo);
    EXPECT_EQ(wide, SendMessageW(list, LB_GETHORIZONTALEXTENT, 0, 0));
}

TEST_F(LogWindow, LinesFromAnotherThreadArriveInOrderWithoutWaitingForTheWindow) {
    // The worker logs while this (the window's) thread does not serve
    // messages: it must not wait for it.
    std::thread worker([] {
        for (int i = 0; i < 50; ++i) logLine((L"worker " + std::to_wstring(i)).c_str(), LogInfo);
    });
    worker.join();
    EXPECT_EQ(0, lineCount());
    ASSERT_TRUE(waitFor([&] { return lineCount() == 50; }, 5000));
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(endsWith(lineAt(i), L"worker " + std::to_wstring(i)));
}

TEST_F(LogWindow, BalloonShowsWholeLinesUpTo198CharactersAndCutsLongerOnes) {
    addTrayIcon(window);
    balloonTips = true;
    SYSTEMTIME now;
    GetLocalTime(&now);
    size_t stamp = formatLogLine(now, L"").length();
    // Lines of 198 and 199 characters in all, timestamp included. The clock
    // may tick meanwhile, so each balloon is checked against the line the
    // list received.
    for (size_t total : {size_t(198), size_t(199)}) {
        logLine(std::wstring(total - stamp, L'a').c_str(), LogInfo);
        std::wstring line = lineAt(lineCount() - 1);
        std::wstring expected = line.size() <= 198 ? line : line.substr(0, 196) + L"...";
        EXPECT_EQ(expected, std::wstring(balloonText().orEmpty()));
    }
    removeTrayIcon();
}

// A new line scrolls the list; what scrolled in is painted at once, not when
// the queue next runs dry (a synchronization's stream of posted status lines
// would keep it waiting).
TEST_F(LogWindow, AnAddedLineIsPaintedAtOnce) {
    ShowWindow(window, SW_SHOWNORMAL);
    ShowWindow(list, SW_SHOWNORMAL);
    pumpMessages();
    for (int i = 0; i < 60; ++i) {
        logLine(L"a line that scrolls the list", LogInfo);
        RECT pending;
        ASSERT_FALSE(GetUpdateRect(list, &pending, FALSE)) << "line " << i << " waits for its paint";
    }
}

TEST_F(LogWindow, NoBalloonWhenTipsAreOff) {
    addTrayIcon(window);
    logLine(L"quiet", LogInfo);
    EXPECT_TRUE(balloonText().isEmpty());
    removeTrayIcon();
}

}  // namespace
