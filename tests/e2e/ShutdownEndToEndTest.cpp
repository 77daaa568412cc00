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

size_t foldersIn(const std::wstring& folder) {
    size_t count = 0;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((L"\\\\?\\" + folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        std::wstring name = entry.cFileName;
        count += (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L".." ? 1 : 0;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return count;
}

// A folder tree moved into a source is copied whole by its processor, one
// reconciliation in hand; "Close Program" meanwhile ends it at its next
// folder, and the program ends well within the time the rest of the copy
// would take. The end is orderly: the lines logged before the close reach
// log.txt, which a program ended by force never writes.
TEST(ShutdownEndToEnd, CloseDuringALongReconciliationEndsWithinTheBound) {
    // The rest of the copy, a folder made, listed on both sides and its file
    // copied, takes well over the bound the close is given here.
    const int folders = 8000;
    Installation app(L"e2e-close-busy");
    app.writeConfig();
    std::wstring staging = app / L"arrived";
    makeFolder(staging);
    std::wstring last = std::to_wstring(folders - 1);
    bool byLinux = runShell(L"mkdir $(seq -f 'd%.0f' 0 " + last + L") && for i in $(seq 0 " + last +
                                L"); do echo x > d$i/f.txt; done",
                            staging);
    if (!byLinux) {
        for (int i = 0; i < folders; ++i) {
            makeFolder(staging + L"\\d" + std::to_wstring(i));
            writeBytes(staging + L"\\d" + std::to_wstring(i) + L"\\f.txt", "x\n");
        }
    }
    ASSERT_EQ(static_cast<size_t>(folders), foldersIn(staging));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(MoveFileW(staging.c_str(), (app.source() + L"\\arrived").c_str()));
    ASSERT_TRUE(waitFor([&] { return foldersIn(app.target + L"\\arrived") >= 100; }, 60000));
    ASSERT_TRUE(app.close(15000));
    EXPECT_LT(foldersIn(app.target + L"\\arrived"), static_cast<size_t>(folders));
    EXPECT_TRUE(contains(app.logFileLines(), std::wstring(kFileStart) + app.source() + L"\\arrived\\" + kCopiedEnd));
    // Many files: removed at once where Linux can.
    if (byLinux) runShell(L"rm -rf arrived", app.source());
}

}  // namespace
