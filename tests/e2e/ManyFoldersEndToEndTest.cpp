// The real quarnel.exe with a hundred source folders: it runs on a handful of
// threads (under Wine each running thread keeps about a megabyte resident),
// and a change in every folder is mirrored.
#include <string>

#include <gtest/gtest.h>

#include "e2e/Installation.h"
#include "support/TestSupport.h"

// The main thread, the one watch thread, four processors and the program's
// other workers (tray icon, log writer, the mirror's watch; a synchronization
// or held deletions while they run), with room for short-lived folder
// openers. With a pair of threads per folder it would be over 200.
static const int kThreadBound = 16;

TEST(ManyFoldersEndToEnd, AHundredSourceFoldersRunOnAFewThreadsAndEveryOneIsMirrored) {
    Installation app(L"e2e-many", 100);
    app.writeConfig();
    ASSERT_TRUE(app.start()) << narrow(app.dumpLines());
    int threads = threadCountOf(app.processId());
    EXPECT_GT(threads, 0);
    EXPECT_LE(threads, kThreadBound) << threads << " threads";

    for (int i = 0; i < 100; ++i) {
        writeBytes(app.source(i) + L"\\file" + std::to_wstring(i) + L".txt", std::to_string(i));
    }
    EXPECT_EQ("", waitForSameTree(app.sources, app.target, 30000));
    EXPECT_LE(threadCountOf(app.processId()), kThreadBound);
    ASSERT_TRUE(app.close());
}
