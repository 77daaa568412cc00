// Closing the program while it is busy: every worker ends by itself at its
// next step, within the shutdown's one bound, and the program ends.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "e2e/Installation.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"
#include "sync/SyncTexts.h"

namespace {

size_t filesIn(const std::wstring& folder) {
    size_t count = 0;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((L"\\\\?\\" + folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do count += (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
    while (FindNextFileW(search, &entry));
    FindClose(search);
    return count;
}

// A folder of many files moved into a source is copied whole by its
// processor, one reconciliation in hand; "Close Program" meanwhile ends it at
// its next file, and the program ends well within the time the rest of the
// copy would take. The end is orderly: the lines logged before the close
// reach log.txt, which a program ended by force never writes.
TEST(ShutdownEndToEnd, CloseDuringALongReconciliationEndsWithinTheBound) {
    // The rest of the copy takes about 2.5 ms a file under Wine: half a
    // minute, twice the bound the close is given here.
    const int files = 12000;
    Installation app(L"e2e-close-busy");
    app.writeConfig();
    std::wstring staging = app / L"arrived";
    makeFolder(staging);
    bool byLinux = runShell(L"i=0; while [ $i -lt " + std::to_wstring(files) + L" ]; do echo x > f$i.txt; i=$((i+1)); done",
                          staging);
    if (!byLinux) {
        for (int i = 0; i < files; ++i) writeBytes(staging + L"\\f" + std::to_wstring(i) + L".txt", "x\n");
    }
    ASSERT_EQ(static_cast<size_t>(files), filesIn(staging));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(MoveFileW(staging.c_str(), (app.source() + L"\\arrived").c_str()));
    ASSERT_TRUE(waitFor([&] { return filesIn(app.target + L"\\arrived") >= 200; }, 60000));
    ASSERT_TRUE(app.close(15000));
    EXPECT_LT(filesIn(app.target + L"\\arrived"), static_cast<size_t>(files));
    EXPECT_TRUE(contains(app.logFileLines(), std::wstring(kFileStart) + app.source() + L"\\arrived\\" + kCopiedEnd));
    // Many files: removed at once where Linux can.
    if (byLinux) runShell(L"rm -rf arrived", app.source());
}

}  // namespace
