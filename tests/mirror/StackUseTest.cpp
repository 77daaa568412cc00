// The deepest stack each worker needs: its real routine or step, run on a
// thread whose stack is painted first, on a folder chain as deep as the
// program supports. What the paint shows as used must fit in the stack
// reservation that worker is started with (WorkerThread.h), with room to
// spare: a frame grown by a change in a walk shows here before it overflows a
// thread on Windows (under Wine every stack is at least 1 MiB, so it would not
// show in any other test).
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/LogWriter.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "base/WorkerThread.h"
#include "config/Settings.h"
#include "mirror/EventProcessor.h"
#include "monitor/ChangeWatcher.h"
#include "monitor/WatchThread.h"
#include "monitor/Monitoring.h"
#include "monitor/WatchedFolder.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"
#include "sync/DeleteSync.h"
#include "sync/FullSync.h"
#include "sync/WalkRecord.h"
#include "text/Text.h"

namespace {

// The deepest folder chain the walks are held to: 256 levels, a path of at
// least 512 characters (twice what the shell lets a user make by default).
// Measured per level: about 830 bytes for the watcher, 740 for the
// processor, 1,750 for the synchronization.
const int kSupportedDepth = 256;

const size_t kPaintedBytes = 4 * 1024 * 1024;
const size_t kProbeStack = 8 * 1024 * 1024;  // committed whole, so painting is safe
const unsigned char kPaint = 0xA5;

struct StackProbe {
    std::function<void()> work;
    size_t used;
};

__attribute__((noinline)) void paintBelow(unsigned char* top) {
    memset(top - kPaintedBytes, kPaint, kPaintedBytes);
}

DWORD WINAPI probeThread(void* parameter) {
    StackProbe* probe = static_cast<StackProbe*>(parameter);
    volatile unsigned char here = 0;
    unsigned char* origin = const_cast<unsigned char*>(&here);
    // Room for paintBelow's own frame, which the measure does not count.
    unsigned char* top = reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(origin) - 8192);
    paintBelow(top);
    probe->work();
    unsigned char* low = top - kPaintedBytes;
    while (low < top && *low == kPaint) ++low;
    probe->used = static_cast<size_t>(top - low);
    return 0;
}

// Bytes of stack `work` used below the frame that called it.
size_t stackUsedBy(std::function<void()> work) {
    StackProbe probe{std::move(work), 0};
    HANDLE thread = CreateThread(nullptr, kProbeStack, probeThread, &probe, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return probe.used;
}

// `depth` nested folders below `root`; returns the deepest (plain form).
std::wstring makeChain(const std::wstring& root, int depth) {
    std::wstring path = root;
    CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr);
    for (int level = 0; level < depth; ++level) {
        path += L"\\l" + std::to_wstring(level % 10);
        CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr);
    }
    return path;
}

struct StackUse : ::testing::Test {
    TempFolder source{L"stack-src"};
    TempFolder target{L"stack-tgt"};
    void SetUp() override {
        configurePipelines({source.path}, target.path);
        prepareFolders();
    }
    void TearDown() override {
        stopPipelines();
        removeTreeForTests(source.path);
        removeTreeForTests(target.path);
    }
};

TEST_F(StackUse, TheWatcherTakingInAnExistingAndAnArrivedChainFitsItsReservation) {
    makeChain(source / L"existing", kSupportedDepth);
    HANDLE controller = CreateThread(nullptr, 0, [](void* parameter) -> DWORD {
        StackUse* test = static_cast<StackUse*>(parameter);
        // Once the existing chain is watched, a chain moved in arrives whole.
        Sleep(2000);
        makeChain(test->target / L"arriving", kSupportedDepth);
        MoveFileW((test->target / L"arriving").c_str(), (test->source / L"arrived").c_str());
        waitFor([] { return watchedFolders[0].queue->count() >= static_cast<uint32_t>(kSupportedDepth); }, 60000);
        requestExit();
        return 0;
    }, this, 0, nullptr);
    HANDLE inPlace = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    size_t used = stackUsedBy([&] { watchThread(inPlace); });
    WaitForSingleObject(controller, INFINITE);
    CloseHandle(controller);
    CloseHandle(inPlace);
    EXPECT_GE(watchedFolders[0].queue->count(), static_cast<uint32_t>(kSupportedDepth)) << "the arrived chain was not taken in";
    EXPECT_LT(used, kWalkingStack * 3 / 4) << used << " bytes";
}

TEST_F(StackUse, TheProcessorDeletingAndCopyingAChainFitsItsReservation) {
    makeChain(target / L"gone", kSupportedDepth);
    std::wstring renamed = makeChain(source / L"renamed", kSupportedDepth);
    writeBytes(L"\\\\?\\" + renamed + L"\\file.txt", "deep");
    watchedFolders[0].queue->append(L"del*gone");
    watchedFolders[0].queue->append(L"ren*never mirrored*renamed");
    size_t used = stackUsedBy([] {
        handleHeadRecord(watchedFolders[0]);
        handleHeadRecord(watchedFolders[0]);
    });
    EXPECT_FALSE(folderExists(target / L"gone"));
    EXPECT_TRUE(fileExists(L"\\\\?\\" + target.path + renamed.substr(source.path.size()) + L"\\file.txt"));
    EXPECT_LT(used, kWalkingStack * 3 / 4) << used << " bytes";
}

TEST_F(StackUse, TheSynchronizationOfAChainFitsItsReservation) {
    std::wstring deepest = makeChain(source / L"kept", kSupportedDepth);
    writeBytes(L"\\\\?\\" + deepest + L"\\file.txt", "deep");
    makeChain(target / L"removed", kSupportedDepth);
    syncRequested = true;
    size_t used = stackUsedBy([&] {
        WalkRecord record;
        syncFolderRecorded(String(source.path.c_str()), String(target.path.c_str()), record);
        deleteSyncAfterWalk(String(source.path.c_str()), String(target.path.c_str()), record);
        // And the delete synchronization on its own, which lists both trees itself.
        deleteSync(String(source.path.c_str()), String(target.path.c_str()));
    });
    EXPECT_TRUE(fileExists(L"\\\\?\\" + target.path + deepest.substr(source.path.size()) + L"\\file.txt"));
    EXPECT_FALSE(folderExists(target / L"removed"));
    EXPECT_LT(used, kSyncStack * 3 / 4) << used << " bytes";
}

TEST_F(StackUse, TheTrayIconThreadAndTheLogWriterFitTheirReservation) {
    HWND window = CreateWindowExW(0, L"STATIC", L"stack test", 0, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    addTrayIcon(window);
    std::wstring logFile = target / L"log.txt";
    StringList queue;
    for (int i = 0; i < 500; ++i) queue.append(std::wstring(300, L'x').c_str());
    size_t used = stackUsedBy([&] {
        balloonTips = true;
        showBalloon(L"a balloon");
        working = true;
        trayIconStep();
        working = false;
        trayIconStep();
        setTrayIcon(IconSynchronizing);
        logWriterPass(queue, String(logFile.c_str()), 1);  // appended, then
        queue.append(L"one more");
        logWriterPass(queue, String(logFile.c_str()), 1);  // deleted and written anew
    });
    removeTrayIcon();
    DestroyWindow(window);
    EXPECT_EQ(IconSynchronizing, shownTrayIconId());
    EXPECT_TRUE(fileExists(logFile));
    EXPECT_LT(used, kSmallStack / 2) << used << " bytes";
}

}  // namespace
