// The progress line's and the tooltip's texts, from progress records and
// settings made up for each case.
#include <gtest/gtest.h>

#include <string>

#include "app/StatusDisplay.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "config/SettingKeys.h"
#include "config/Settings.h"
#include "text/Text.h"

namespace {

std::wstring textOf(const String& text) { return text.orEmpty(); }

// Durations are cut, not rounded: 4250 ms reads 4.2 s and 59999 ms still 59.9 s. From an hour on
// the seconds are dropped and the minutes take two digits: 7500000 ms is 125 minutes, so 2 h 05
// min.
TEST(StatusTexts, NumbersAreGroupedByThousandsAndDurationsReadAsTime) {
    struct Case { uint64_t value; const wchar_t* text; };
    // Only the first element names its type; the list's element type is deduced from it and the
    // bare braces convert to it.
    for (Case c : {Case{0, L"0"}, {7, L"7"}, {999, L"999"}, {1000, L"1,000"}, {12345, L"12,345"},
                   {1234567, L"1,234,567"}, {100000000000ull, L"100,000,000,000"}}) {
        EXPECT_EQ(c.text, textOf(groupedNumber(c.value))) << c.value;
    }
    struct Time { DWORD milliseconds; const wchar_t* text; };
    for (Time t : {Time{0, L"0.0 s"}, {4250, L"4.2 s"}, {59999, L"59.9 s"}, {60000, L"1 min 0 s"},
                   {192000, L"3 min 12 s"}, {3599999, L"59 min 59 s"}, {7500000, L"2 h 05 min"}}) {
        EXPECT_EQ(t.text, textOf(durationText(t.milliseconds))) << t.milliseconds;
    }
}

// The counts and the 72000 ms (1 min 12 s) are fixed, so a case varies only the running state and
// the files checked.
SyncProgress progressOf(bool running, uint64_t checked) {
    SyncProgress progress;
    progress.started = true;
    progress.running = running;
    progress.folder = String(L"C:\\Data");
    progress.checked = checked;
    progress.copied = 120;
    progress.updated = 3;
    progress.deleted = 7;
    progress.elapsedMilliseconds = 72000;
    return progress;
}

TEST(StatusTexts, TheProgressLineNamesTheFolderInHandThenGivesTheTotalsAndTheTime) {
    SyncProgress none = progressOf(false, 0);
    // A record that never started gives an empty line, whatever counts it holds.
    none.started = false;
    EXPECT_EQ(L"", textOf(progressLineText(none)));
    EXPECT_EQ(L"Synchronizing C:\\Data: 12,345 files checked, 120 copied, 3 updated, 7 deleted",
              textOf(progressLineText(progressOf(true, 12345))));
    EXPECT_EQ(L"12,345 files checked, 120 copied, 3 updated, 7 deleted in 1 min 12 s",
              textOf(progressLineText(progressOf(false, 12345))));
}

// Settings and state flags are global, so both are reset before and after each test to keep one
// case from leaking into the next.
struct TrayTips : ::testing::Test {
    void SetUp() override {
        applyDefaultSettings();
        initialiseStateFlags();
    }
    void TearDown() override {
        applyDefaultSettings();
        initialiseStateFlags();
    }
    void configure(int sources, const wchar_t* target) {
        // Folders are appended to those already there, so a second call needs
        // applyDefaultSettings() first, or 3 and then 1 would read as 4.
        for (int i = 0; i < sources; ++i) settings.sourceFolders.append((L"C:\\s" + std::to_wstring(i)).c_str());
        settings.targetFolder = String(target);
    }
    std::wstring tip(int icon, uint64_t checked = 0) {
        // The 128 characters include the terminating null, which leaves 127 for text.
        return textOf(trayTipText(icon, progressOf(icon == IconSynchronizing, checked), 128));
    }
};

TEST_F(TrayTips, EachIconHasItsStateInTheTip) {
    configure(3, L"E:\\Mirror");
    const std::wstring program = L"Quarnel \u2014 ";
    struct Case { int icon; std::wstring tip; };
    for (const Case& c : {Case{IconNormal, program + L"mirroring 3 folders to E:\\Mirror"},
                          Case{IconWorking, program + L"mirroring 3 folders to E:\\Mirror"},
                          Case{IconSimulation, program + L"simulation mode: changes are reported, not made"},
                          Case{IconTargetMissing, program + L"target folder missing"},
                          Case{IconSynchronizing, program + L"synchronizing: 12,345 files checked"}}) {
        // Every icon gets the same 12,345 checked files, yet only the synchronizing tip may show
        // them.
        EXPECT_EQ(c.tip, tip(c.icon, 12345)) << c.icon;
    }
    deletionsWaiting = true;  // the grey icon then says why
    EXPECT_EQ(program + L"deletions held: apply or discard them from the menu", tip(IconTargetMissing));
    // With both flags set, the missing target wins over the held deletions.
    targetMissing = true;
    EXPECT_EQ(program + L"target folder missing", tip(IconTargetMissing));
    initialiseStateFlags();
    applyDefaultSettings();
    configure(1, L"E:\\Mirror");
    EXPECT_EQ(program + L"mirroring 1 folder to E:\\Mirror", tip(IconNormal));
    applyDefaultSettings();
    EXPECT_EQ(program + L"no source folder configured", tip(IconNormal));
}

TEST_F(TrayTips, ALongTargetIsShortenedInItsMiddleToFitTheTip) {
    // The target has 3 + 200 + 7 = 210 characters and the text before it 33, so 243 must shrink to
    // 127: the target keeps 94, dots included.
    std::wstring target = L"E:\\" + std::wstring(200, L'x') + L"\\Mirror";
    configure(2, target.c_str());
    std::wstring shown = tip(IconNormal);
    EXPECT_EQ(127u, shown.size());
    EXPECT_EQ(0u, shown.find(L"Quarnel \u2014 mirroring 2 folders to E:\\xx"));
    EXPECT_NE(std::wstring::npos, shown.find(L"..."));
    // The last 9 characters show that the cut spares the end of the path, where the folder's own
    // name stands.
    EXPECT_EQ(L"xx\\Mirror", shown.substr(shown.size() - 9));
}

}  // namespace
