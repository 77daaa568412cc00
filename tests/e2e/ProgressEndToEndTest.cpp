// What the real quarnel.exe says of its state beyond the log: the progress
// line above the status band during and after a synchronization, and the
// tray icon's tooltip as the notification area shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "e2e/Installation.h"
#include "app/TrayMenu.h"
#include "sync/SyncTexts.h"

namespace {

const std::wstring kDash = L" \u2014 ";

// The number in front of `what` in `text` ("12,345 files checked" gives
// 12345), or -1.
long long numberBefore(const std::wstring& text, const std::wstring& what) {
    size_t end = text.find(what);
    if (end == std::wstring::npos) return -1;
    size_t start = end;
    while (start > 0 && (iswdigit(text[start - 1]) || text[start - 1] == L',')) --start;
    std::wstring digits;
    for (size_t i = start; i < end; ++i) {
        if (text[i] != L',') digits += text[i];
    }
    return digits.empty() ? -1 : std::stoll(digits);
}

bool startsWith(const std::wstring& text, const std::wstring& start) { return text.rfind(start, 0) == 0; }

// For failure messages.
std::string shownTips() {
    std::string all;
    for (const std::wstring& tip : trayTips()) all += "\n  \"" + narrow(tip) + "\"";
    return all;
}

// 4,000 new files in 40 folders, one changed file, one that only the target holds.
void layOut(Installation& app) {
    for (int i = 0; i < 4000; ++i) {
        std::wstring folder = app.source() + L"\\d" + std::to_wstring(i % 40);
        if (i < 40) makeFolder(folder);
        writeBytes(folder + L"\\f" + std::to_wstring(i) + L".txt", "x");
    }
    writeBytes(app.source() + L"\\changed.txt", "new");
    writeBytes(app.target + L"\\changed.txt", "old");
    setLastWriteTime(app.target + L"\\changed.txt", 116444736000000000ull);  // 1970
    writeBytes(app.target + L"\\only in the target.txt", "gone");
}

TEST(ProgressEndToEnd, TheProgressLineAndTheTooltipFollowARunThenShowItsTotals) {
    Installation app(L"e2e-progress");
    app.writeConfig();
    layOut(app);
    ASSERT_TRUE(app.start());
    const std::wstring mirroring = L"Quarnel" + kDash + L"mirroring 1 folder to " + app.target;
    EXPECT_TRUE(app.waitForTip(mirroring)) << "no tip " << narrow(mirroring);
    EXPECT_EQ(L"", app.progressLine());  // no run yet

    ASSERT_TRUE(app.startSync());
    const std::wstring running = L"Synchronizing " + app.source() + L": ";
    const std::wstring tipRunning = L"Quarnel" + kDash + L"synchronizing: ";
    long long partway = -1, tipPartway = -1;
    std::wstring line;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 120000) {
        line = app.progressLine();
        if (!line.empty() && !startsWith(line, running)) break;  // the totals
        long long checked = numberBefore(line, L" files checked, ");
        if (startsWith(line, running) && checked > 0 && checked < 4001) partway = checked;
        for (const std::wstring& tip : trayTips()) {
            long long tipChecked = numberBefore(tip, L" files checked");
            if (startsWith(tip, tipRunning) && tipChecked > 0 && tipChecked < 4001) tipPartway = tipChecked;
        }
        Sleep(20);
    }
    EXPECT_GT(partway, 0) << "no count seen while the run went on";
    EXPECT_GT(tipPartway, 0) << "the tooltip showed no count while the run went on";

    // After the run: its totals and the time it took, the completion line
    // beside them as it always was.
    const std::wstring totals = L"4,001 files checked, 4,000 copied, 1 updated, 1 deleted in ";
    EXPECT_TRUE(startsWith(line, totals)) << narrow(line);
    std::wstring took = line.substr(line.size() < totals.size() ? 0 : totals.size());
    EXPECT_TRUE(took.size() >= 5 && took.substr(took.size() - 2) == L" s") << narrow(took);
    ASSERT_TRUE(app.waitForSyncEnd());
    EXPECT_TRUE(app.waitForTip(mirroring));
    EXPECT_EQ("", treeDifferences(app.source(), app.target));
    ASSERT_TRUE(app.close());
    EXPECT_TRUE(contains(app.logFileLines(), kSyncCompleted));
}

TEST(ProgressEndToEnd, TheTooltipNamesTheStateAndStaysWithinItsLimit) {
    Installation app(L"e2e-tooltip", 3);
    app.writeConfig();
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(app.waitForTip(L"Quarnel" + kDash + L"mirroring 3 folders to " + app.target)) << shownTips();

    app.command(CmdSimulation);
    EXPECT_TRUE(app.waitForTip(L"Quarnel" + kDash + L"simulation mode: changes are reported, not made"));
    app.command(CmdSimulation);
    EXPECT_TRUE(app.waitForTip(L"Quarnel" + kDash + L"mirroring 3 folders to " + app.target));

    // The target goes away: the first change that cannot be mirrored says so.
    writeBytes(app.source() + L"\\a.txt", "a");
    ASSERT_EQ("", waitForSameTree(app.sources, app.target));
    removeTreeForTests(app.target);
    DeleteFileW((app.source() + L"\\a.txt").c_str());
    EXPECT_TRUE(app.waitForTip(L"Quarnel" + kDash + L"target folder missing")) << shownTips();
    makeFolder(app.target);
    writeBytes(app.source() + L"\\b.txt", "b");
    EXPECT_TRUE(app.waitForTip(L"Quarnel" + kDash + L"mirroring 3 folders to " + app.target));
    ASSERT_TRUE(app.close());

    // A target path longer than the tooltip holds: shortened in its middle.
    Installation deep(L"e2e-tooltip-long");
    std::wstring target = deep.root + L"\\" + std::wstring(60, L'a') + L"\\" + std::wstring(60, L'b') +
                          L"\\the mirror";
    makeFolder(target);
    deep.writeConfig(L"dest=" + target);
    ASSERT_TRUE(deep.start());
    const std::wstring shown = L"Quarnel" + kDash + L"mirroring 1 folder to ";
    std::wstring tip;
    EXPECT_TRUE(waitFor([&] {
        for (const std::wstring& candidate : trayTips()) {
            if (startsWith(candidate, shown) && candidate.find(L"...") != std::wstring::npos) tip = candidate;
        }
        return !tip.empty();
    }, 15000));
    EXPECT_LE(tip.size(), 127u);
    const std::wstring tail = L"\\the mirror";
    EXPECT_TRUE(tip.size() > tail.size() && tip.substr(tip.size() - tail.size()) == tail) << narrow(tip);
    EXPECT_TRUE(startsWith(tip, shown + deep.root.substr(0, 10))) << narrow(tip);
    ASSERT_TRUE(deep.close());
}

}  // namespace
